#include "miniinstaller/installer_cobranding.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "platform/platform.h"
#include "zklib/sysutils.h"

namespace mi {

namespace {

// A read-only device over a file that the platform layer opened; readers share it, writers may not
// open it meanwhile, so the block cannot change under the search.
class TDenyWriteFile final : public QIODevice {
public:
    explicit TDenyWriteFile(platform::TFile AFile) : FFile(std::move(AFile)) {
        // Unbuffered: the search reads large blocks itself.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FFile.Size(); }
    bool seek(qint64 APosition) override {
        if (!QIODevice::seek(APosition))
            return false;
        if (FFile.Seek(APosition))
            return true;
        setErrorString(LastSystemError());
        return false;
    }

protected:
    qint64 readData(char* AData, qint64 AMaxSize) override {
        const int64_t count = FFile.Read(AData, AMaxSize);
        if (count < 0)
            setErrorString(LastSystemError());
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static QString LastSystemError() {
        return QString::fromStdString(platform::SystemErrorMessage(platform::LastErrorCode()));
    }
    platform::TFile FFile;
};

void ReadExactly(QIODevice& AFile, qint64 APosition, char* AData, qint64 ASize) {
    if (!AFile.seek(APosition))
        throw zk::Exception(QStringLiteral("Cannot seek to %1: %2").arg(APosition).arg(AFile.errorString()));
    while (ASize > 0) {
        const qint64 n = AFile.read(AData, ASize);
        if (n <= 0)
            throw zk::Exception(QStringLiteral("Cannot read the file: %1").arg(AFile.errorString()));
        AData += n;
        ASize -= n;
    }
}

// Byte pairs that occur in the marker, indexed by the pair read as a native 16-bit number.
constexpr unsigned PairIndex(uint8_t AFirst, uint8_t ASecond) {
    return std::endian::native == std::endian::little ? AFirst | ASecond << 8 : ASecond | AFirst << 8;
}
inline unsigned PairAt(const char* AData) {
    uint16_t pair;
    std::memcpy(&pair, AData, sizeof pair);
    return pair;
}
struct TMarkerPairs {
    std::array<uint8_t, 65536> Has{};
    constexpr TMarkerPairs() {
        for (qint64 j = 0; j + 1 < CobrandingMarkerSize; ++j)
            Has[PairIndex(uint8_t(CobrandingMarker[j]), uint8_t(CobrandingMarker[j + 1]))] = 1;
    }
};
constexpr TMarkerPairs MarkerPairs;

// The element's single text or CDATA child, or empty without content. Whitespace-only text between
// nodes is not a node (as in a DOM that does not preserve whitespace). Anything else raises.
QString ElementText(QXmlStreamReader& AXml) {
    const QString name = AXml.qualifiedName().toString();
    int nodes = 0;
    QString text, run;
    bool inRun = false;
    auto closeRun = [&] {
        if (inRun && !QStringView(run).trimmed().isEmpty()) {
            ++nodes;
            text = run;
        }
        inRun = false;
        run.clear();
    };
    for (;;) {
        switch (AXml.readNext()) {
        case QXmlStreamReader::Characters:
            if (AXml.isCDATA()) {
                closeRun();
                ++nodes;
                text = AXml.text().toString();
            } else {
                inRun = true;
                run += AXml.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            closeRun();
            if (nodes > 1)
                throw zk::Exception(
                    QStringLiteral("Element %1 does not contain a single text node").arg(name));
            return nodes == 1 ? text : QString();
        case QXmlStreamReader::Invalid:
            throw zk::Exception(AXml.errorString());
        default:
            throw zk::Exception(QStringLiteral("Element %1 does not contain a single text node").arg(name));
        }
    }
}

} // namespace

TInstallerCobranding::TInstallerCobranding() : TInstallerCobranding(zk::OwnExeFilePath()) {}

TInstallerCobranding::TInstallerCobranding(const QString& AFileName, TCobrandingOpener AOpener) {
    LoadCobranding(AFileName, AOpener ? AOpener : TCobrandingOpener(&DefaultOpener));
}

TInstallerCobranding::~TInstallerCobranding() = default;

std::unique_ptr<QIODevice> TInstallerCobranding::DefaultOpener(const QString& AFileName) {
    platform::TFile file = platform::OpenFileDenyWrite(zk::ToLongPath(AFileName).toStdString());
    if (!file.IsOpen())
        return nullptr;
    return std::make_unique<TDenyWriteFile>(std::move(file));
}

void TInstallerCobranding::LoadCobranding(const QString& AFileName, const TCobrandingOpener& AOpener) {
    std::string copyFolder;
    try {
        std::unique_ptr<QIODevice> file = AOpener(AFileName);
        if (!file) {
            // Held open by someone else: read a private copy instead, in a folder of our own (the user's
            // temporary folder is within other processes' reach, and we may run elevated).
            std::string error;
            copyFolder = platform::CreatePrivateFolder(&error);
            if (copyFolder.empty())
                throw zk::EOSError(QString::fromStdString(error));
            const QString copyName =
                QString::fromStdString(copyFolder) + QChar(platform::PathDelimiter()) + QStringLiteral("copy.exe");
            if (!platform::CopyFile(zk::ToLongPath(AFileName).toStdString(), copyName.toStdString()))
                throw zk::EOSError(
                    QString::fromStdString(platform::SystemErrorMessage(platform::LastErrorCode())));
            file = AOpener(copyName);
            if (!file)
                throw zk::EOSError(QStringLiteral("Cannot open %1").arg(copyName));
        }
        QByteArray content;
        if (FindCobrandingBlock(*file, content))
            ReadCobrandingXml(content);
    } catch (...) {
        // Nothing to tell the user: the installer runs without cobranding.
    }
    // The file is closed by now (it lives inside the try block), so the copy can go.
    if (!copyFolder.empty())
        platform::DeletePrivateFolder(copyFolder);
}

bool TInstallerCobranding::FindCobrandingBlock(QIODevice& AFile, QByteArray& ABuffer, qint64 ABlockSize) {
    constexpr qint64 m = CobrandingMarkerSize;
    if (ABlockSize < 1)
        ABlockSize = DefaultBlockSize;
    const qint64 size = AFile.size();
    ABlockSize = std::min(ABlockSize, std::max<qint64>(size, 1));

    // Each block is followed in memory by the first m - 1 bytes after it, so that every marker start
    // inside the block can be compared in full.
    std::vector<char> buffer(size_t(ABlockSize + m - 1));
    char* const data = buffer.data();
    qint64 found[2] = {-1, -1};
    int foundCount = 0;
    qint64 blockEnd = size, filled = 0;
    const qint64 scanStart = std::max<qint64>(0, size - MaxBlockSize - 2 * m);
    while (blockEnd > scanStart && foundCount < 2) {
        const qint64 blockStart = std::max<qint64>(scanStart, blockEnd - ABlockSize);
        const qint64 n = blockEnd - blockStart;
        const qint64 tail = std::min(m - 1, filled);
        std::memmove(data + n, data, size_t(tail));
        ReadExactly(AFile, blockStart, data, n);
        filled = n + tail;

        // Sample one byte pair in every 21 positions, from the top down: the 21 pairs of a marker
        // occurrence contain exactly one sample, and only a pair that occurs in the marker is worth a
        // comparison. Starts come out in strictly decreasing order, as in the chunked search.
        const qint64 lastStart = std::min(n - 1, filled - m);
        constexpr qint64 stride = m - 1;
        const auto has = [data](qint64 AAt) { return MarkerPairs.Has[PairAt(data + AAt)]; };
        for (qint64 i = lastStart + m - 2; i >= 0 && foundCount < 2;) {
            // Four samples per test while none of them is a pair of the marker (nearly always).
            if (i >= 3 * stride && !(has(i) | has(i - stride) | has(i - 2 * stride) | has(i - 3 * stride))) {
                i -= 4 * stride;
                continue;
            }
            if (has(i))
                for (qint64 start = i; start > i - stride && start >= 0 && foundCount < 2; --start)
                    if (start <= lastStart && std::memcmp(data + start, CobrandingMarker, size_t(m)) == 0)
                        found[foundCount++] = blockStart + start;
            i -= stride;
        }
        blockEnd = blockStart;
    }
    if (foundCount < 2)
        return false;

    // Two overlapping markers (sharing their "@") enclose nothing.
    const qint64 start = found[1] + m, end = found[0];
    QByteArray content;
    if (end > start) {
        content.resize(end - start);
        ReadExactly(AFile, start, content.data(), end - start);
    }
    ABuffer = content;
    return true;
}

void TInstallerCobranding::ReadCobrandingXml(const QByteArray& ABuffer) {
    // A document that is not well-formed stores nothing: check it whole before reading values.
    {
        QXmlStreamReader check(ABuffer);
        while (!check.atEnd())
            // The block needs no DTD, and a DTD's entities are where the reader's advisories lie
            // (CVE-2023-38197); the Windows Qt carries the fix, Debian's 6.4.2 of the Linux builds not.
            if (check.readNext() == QXmlStreamReader::DTD)
                throw zk::Exception(QStringLiteral("The cobranding block carries a DTD."));
        if (check.hasError())
            throw zk::Exception(check.errorString());
    }

    QXmlStreamReader xml(ABuffer);
    if (!xml.readNextStartElement() || xml.qualifiedName() != u"cobranding")
        return;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.qualifiedName();
        if (name == u"company_name") {
            FCompanyName = ElementText(xml);
        } else if (name == u"cobrand_id") {
            FCobranderId = ElementText(xml);
        } else if (name == u"company_url") {
            FCompanyUrl = ElementText(xml);
        } else if (name == u"files") {
            while (xml.readNextStartElement()) {
                if (xml.qualifiedName() == u"about_logo")
                    // The lenient decoder skips line breaks, blanks, padding and other stray characters.
                    FAboutLogo = QByteArray::fromBase64(ElementText(xml).toUtf8());
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

TInstallerCobranding* InstallerCobranding() {
    static std::unique_ptr<TInstallerCobranding> GInstance;
    if (!GInstance)
        GInstance = std::make_unique<TInstallerCobranding>();
    return GInstance.get();
}

// ---- Writing ------------------------------------------------------------------------------------------

QByteArray CobrandingXml(const TCobrandingInfo& AInfo) {
    QByteArray result;
    QXmlStreamWriter xml(&result);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("cobranding"));
    xml.writeTextElement(QStringLiteral("company_name"), AInfo.CompanyName);
    xml.writeTextElement(QStringLiteral("cobrand_id"), AInfo.CobranderId);
    xml.writeTextElement(QStringLiteral("company_url"), AInfo.CompanyUrl);
    if (!AInfo.AboutLogo.isEmpty()) {
        QByteArray base64 = AInfo.AboutLogo.toBase64();
        if (AInfo.Base64LineLength > 0) {
            QByteArray lines;
            for (qsizetype i = 0; i < base64.size(); i += AInfo.Base64LineLength)
                lines += '\n' + base64.mid(i, AInfo.Base64LineLength);
            base64 = lines + '\n';
        }
        xml.writeStartElement(QStringLiteral("files"));
        xml.writeTextElement(QStringLiteral("about_logo"), QString::fromLatin1(base64));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return result;
}

QByteArray CobrandingBlock(const QByteArray& AContent) {
    return QByteArray(CobrandingMarker, CobrandingMarkerSize) + AContent +
           QByteArray(CobrandingMarker, CobrandingMarkerSize);
}

bool AppendToFile(const QString& AFileName, const QByteArray& ABytes, QString* AError) {
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(ABytes) != ABytes.size() ||
        !file.flush()) {
        if (AError)
            *AError = file.errorString();
        return false;
    }
    return true;
}

} // namespace mi
