#pragma once
// uInstallerCobranding: the reseller's block appended to the installer's executable, and its writer.
//
// Layout: "@CobrandingCheckPoint@", an XML document, "@CobrandingCheckPoint@"; bytes after the block are
// allowed and the reader takes the last two markers of the file. Reading never fails: every error
// (unreadable file, failed temporary copy, invalid XML, bad Base64) is swallowed and leaves whatever was
// read before it. The reader is used on the window thread only; the writer functions are thread-safe.
// Core code (Qt Core only): the logo is kept as the picture file's bytes; the window turns them into a
// picture with QPixmap::loadFromData(AboutLogo()).

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "zklib/logs.h"

class QIODevice;

namespace mi {

// The 22 ASCII bytes around the content, without a terminator.
inline constexpr char CobrandingMarker[] = "@CobrandingCheckPoint@";
inline constexpr qint64 CobrandingMarkerSize = sizeof(CobrandingMarker) - 1;

// Opens a file for reading; null when it cannot. The default opens it read-only (sharing it for reading
// only where the system has share modes). Tests inject a failing opener to reach the temporary copy.
using TCobrandingOpener = std::function<std::unique_ptr<QIODevice>(const QString& AFileName)>;

class TInstallerCobranding : public zk::TLogHelpers<TInstallerCobranding> {
public:
    // Reads the block of the running executable.
    TInstallerCobranding();
    // Reads the block of AFileName, opening files with AOpener (the default one when empty).
    explicit TInstallerCobranding(const QString& AFileName, TCobrandingOpener AOpener = {});
    virtual ~TInstallerCobranding();
    TInstallerCobranding(const TInstallerCobranding&) = delete;
    TInstallerCobranding& operator=(const TInstallerCobranding&) = delete;

    // True when both the company name and the reseller's identifier are non-empty.
    bool IsExist() const { return !FCompanyName.isEmpty() && !FCobranderId.isEmpty(); }
    const QString& CompanyName() const { return FCompanyName; }
    const QString& CompanyUrl() const { return FCompanyUrl; }
    const QString& CobranderId() const { return FCobranderId; }
    // The decoded logo file (a picture format the window's loader accepts); empty when there is none.
    const QByteArray& AboutLogo() const { return FAboutLogo; }

    static std::unique_ptr<QIODevice> DefaultOpener(const QString& AFileName);

    // Finds the content between the last two markers of AFile and stores it in ABuffer. The file is read
    // backwards once, in blocks of ABlockSize bytes; a marker that straddles two blocks is found. The
    // markers found are those of the chunked backward search of 22-byte candidates: the two last
    // occurrences, which may overlap. Only the last MaxBlockSize bytes and two markers are searched.
    // False, with ABuffer untouched, when there are fewer than two. Read errors raise zk::Exception.
    static bool FindCobrandingBlock(QIODevice& AFile, QByteArray& ABuffer,
                                    qint64 ABlockSize = DefaultBlockSize);
    static constexpr qint64 DefaultBlockSize = 256 * 1024;
    // The block's markers lie within this many bytes of the file's end, or there is no block: a tail
    // of any length must not decide how much is read at start-up.
    static constexpr qint64 MaxBlockSize = 4 * 1024 * 1024;

protected:
    void LoadCobranding(const QString& AFileName, const TCobrandingOpener& AOpener);
    // Raises on invalid XML before storing anything, and on an element with content other than text
    // after storing the values that precede it.
    void ReadCobrandingXml(const QByteArray& ABuffer);

private:
    QString FCompanyUrl;
    QString FCompanyName;
    QByteArray FAboutLogo;
    QString FCobranderId;
};

// The process-wide object, created (and its block read) on first use; freed at program end.
// Window thread only.
TInstallerCobranding* InstallerCobranding();

// ---- Writing a block (the reseller's tool, tests, the demo) -------------------------------------------

struct TCobrandingInfo {
    QString CompanyName;
    QString CobranderId;
    QString CompanyUrl;
    QByteArray AboutLogo;     // the picture file's bytes; no "files" element when empty
    int Base64LineLength = 0; // the logo's Base64 broken into lines of this length; 0: one line
};

// The XML document of a block, in UTF-8 with its declaration; texts are escaped.
QByteArray CobrandingXml(const TCobrandingInfo& AInfo);
// The marker, AContent and the marker again.
QByteArray CobrandingBlock(const QByteArray& AContent);
// Appends ABytes to the end of AFileName; false with the reason in AError when it cannot.
bool AppendToFile(const QString& AFileName, const QByteArray& ABytes, QString* AError = nullptr);

} // namespace mi
