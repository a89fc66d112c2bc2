// Reads an XML file with the Windows build's QXmlStreamReader, as the program reads the reseller's
// block, and says what the reader made of it: "well-formed", or "error: <the reader's message>". The
// tests under Wine hand it the documents of the reader's advisories (tests/wine/qt_fixes_test.cpp).
//
// Usage: tessaly-xml-check FILE
#include <cstdio>

#include <QFile>
#include <QXmlStreamReader>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tessaly-xml-check FILE\n", stderr);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fputs("cannot open the file\n", stderr);
        return 2;
    }
    QXmlStreamReader xml(file.readAll());
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        std::printf("error: %s\n", xml.errorString().toUtf8().constData());
    else
        std::puts("well-formed");
    return 0;
}
