// tessaly-cobranding: writes a reseller's cobranding block (company name, identifier, web address and
// logo) into an installer executable, then reads the file back as the installer will. A signed
// installer keeps its signature: the block goes into the signature's unauthenticated part
// (pe_cobranding.h); an unsigned one gets it appended. A block written before is replaced.
//
//   tessaly-cobranding --name "Acme" --id acme-01 --url https://acme.example --logo logo.png setup.exe
//
// Exit codes: 0 written and complete, 1 written but incomplete (name or identifier empty: the
// installer ignores it), 2 bad arguments or an unreadable logo, 3 the executable could not be written
// or was refused (malformed PE headers; it is left as it was).
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "miniinstaller/installer_cobranding.h"
#include "pe_cobranding.h"

namespace {

// The text is converted to the local 8-bit encoding. The converted bytes live until the end of the
// statement, which is long enough for fputs.
void Print(FILE* AStream, const QString& AText) {
    std::fputs(qPrintable(AText + QLatin1Char('\n')), AStream);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-cobranding"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a cobranding block into an installer executable; a signed one stays signed."));
    parser.addHelpOption();
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Company name."),
                                  QStringLiteral("text"));
    const QCommandLineOption id(QStringLiteral("id"), QStringLiteral("Reseller identifier."),
                                QStringLiteral("text"));
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("Company web address."),
                                 QStringLiteral("address"));
    const QCommandLineOption logo(QStringLiteral("logo"), QStringLiteral("Logo picture file (PNG)."),
                                  QStringLiteral("file"));
    const QCommandLineOption lineLength(
        QStringLiteral("base64-line-length"),
        QStringLiteral("Break the logo's Base64 text into lines (0: one line)."), QStringLiteral("n"),
        QStringLiteral("0"));
    parser.addOptions({name, id, url, logo, lineLength});
    parser.addPositionalArgument(QStringLiteral("executable"), QStringLiteral("The installer to brand."));
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    bool lineLengthOk = false;
    mi::TCobrandingInfo info;
    info.CompanyName = parser.value(name);
    info.CobranderId = parser.value(id);
    info.CompanyUrl = parser.value(url);
    info.Base64LineLength = parser.value(lineLength).toInt(&lineLengthOk);
    if (files.size() != 1 || !lineLengthOk || info.Base64LineLength < 0) {
        Print(stderr, parser.helpText());
        return 2;
    }
    const QString target = files.first();
    if (!QFileInfo(target).isFile()) {
        Print(stderr, QStringLiteral("No such file: %1").arg(target));
        return 2;
    }
    if (parser.isSet(logo)) {
        QFile logoFile(parser.value(logo));
        if (!logoFile.open(QIODevice::ReadOnly)) {
            Print(stderr, QStringLiteral("Cannot read the logo %1: %2")
                              .arg(logoFile.fileName(), logoFile.errorString()));
            return 2;
        }
        info.AboutLogo = logoFile.readAll();
    }

    const QByteArray block = mi::CobrandingBlock(mi::CobrandingXml(info));
    QString error;
    cobranding::TPlacementInfo placed;
    if (!cobranding::BrandFile(target, block, &placed, &error)) {
        Print(stderr, QStringLiteral("Cannot brand %1: %2").arg(target, error));
        return 3;
    }
    Print(stdout,
          QStringLiteral("%1 %2 bytes %3%4%5")
              .arg(placed.ReplacedBlock ? QStringLiteral("Replaced the block with") : QStringLiteral("Wrote"))
              .arg(block.size())
              .arg(placed.Placement == cobranding::TPlacement::InSignature
                       ? QStringLiteral("into the signature (unauthenticated) of ")
                       : QStringLiteral("at the end of "),
                   target, placed.ChecksumUpdated ? QStringLiteral(" (PE checksum updated)") : QString()));

    const mi::TInstallerCobranding check(target);
    Print(stdout, QStringLiteral("company_name: %1\ncobrand_id: %2\ncompany_url: %3\nabout_logo: %4 bytes")
                      .arg(check.CompanyName(), check.CobranderId(), check.CompanyUrl())
                      .arg(check.AboutLogo().size()));
    if (!check.IsExist()) {
        Print(stderr, QStringLiteral("Warning: the company name or the identifier is empty; the installer "
                                     "ignores this block."));
        return 1;
    }
    return 0;
}
