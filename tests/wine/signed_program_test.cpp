// The Windows program as it ships, under Wine: signed by scripts/sign-windows.sh with a test certificate,
// then cobranded by the reseller's writer. The installer's own signature check (verify_signature.exe:
// platform::VerifySetupSignature, WinVerifyTrust inside) must still accept it, the program started from
// it must show the reseller's logo, and the same signed file with the block plainly appended must be
// refused (so the check is known to see the fault).
//
// Needs build/win64 (the platform fixtures, their signing test root) and build/win64-app (the program),
// which scripts/test-windows.sh builds; every test here skips, saying why, while they are missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include "miniinstaller/installer_cobranding.h"
#include "pe_cobranding.h"
#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TDesktop;
using testsupport::TTempDir;

const QString WindowTitle = QStringLiteral("Tessaly Installation");
// The subject of the test publisher's certificate, which the Windows program's build expects.
const QString Publisher = QStringLiteral("CN=Tessaly Test Publisher, O=Tessaly Test Publisher, C=DE");
const QByteArray Marker(mi::CobrandingMarker, mi::CobrandingMarkerSize);

struct TWindowsBuilds : testsupport::TWindowsBuildFolders {
    fs::path Program() const { return App / "tessaly-mini-installer.exe"; }
    fs::path Verifier() const { return Platform / "bin/verify_signature.exe"; }
    fs::path RootStore() const { return Platform / "bin/root_store.exe"; }
    fs::path Signing() const { return Platform / "bin/signing"; }
    fs::path SignScript() const { return Source / "scripts/sign-windows.sh"; }
    fs::path Prefix() const { return Platform / "wineprefix"; }
    std::string Missing() const {
        for (const fs::path& file :
             {Program(), Verifier(), RootStore(), Signing() / "ca.der", Signing() / "publisher.key"})
            if (!fs::exists(file))
                return file.string();
        return {};
    }
};

QByteArray ReadAll(const fs::path& APath) {
    QFile file(QString::fromStdString(APath.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A logo no built-in picture has: magenta with a yellow band and the reseller's name.
QByteArray ResellerLogo() {
    QImage image(172, 50, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    painter.fillRect(0, 36, 172, 14, QColor(255, 230, 0));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 172, 36), Qt::AlignCenter, QStringLiteral("ACME RESELLER"));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray Block(const QString& AName, const QByteArray& ALogo = {}) {
    mi::TCobrandingInfo info;
    info.CompanyName = AName;
    info.CobranderId = AName.toLower() + QStringLiteral("-01");
    info.CompanyUrl = QStringLiteral("https://reseller.example");
    info.AboutLogo = ALogo;
    return mi::CobrandingBlock(mi::CobrandingXml(info));
}

// Made on first use, once the application object knows the test program's folder.
const TWindowsBuilds& Builds() {
    static const TWindowsBuilds builds;
    return builds;
}

class SignedProgramWineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Builds().Missing().empty())
            return;
        Desktop = new TDesktop;
        // The prefix trusts the test root before any program of this run reads its certificates; the
        // installer sees a root only once the Wine server that wrote it has ended.
        RootReady = RunWine({QString::fromStdString(Builds().RootStore().string()), "add",
                             QString::fromStdString(testsupport::WindowsPath(Builds().Signing() / "ca.der"))})
                        .first == 0;
        RunWineServer("-w");
    }
    static void TearDownTestSuite() {
        if (RootReady)
            RunWine({QString::fromStdString(Builds().RootStore().string()), "remove",
                     QString::fromStdString(testsupport::WindowsPath(Builds().Signing() / "ca.der"))});
        delete Desktop;
        Desktop = nullptr;
    }

    void SetUp() override {
        if (const std::string missing = Builds().Missing(); !missing.empty())
            GTEST_SKIP()
                << "the Windows program or its fixtures are not built (" << missing
                << " is missing): build the Qt and libcurl cache once with scripts/build-windows-deps.sh, "
                   "then scripts/test-windows.sh builds them";
        ASSERT_TRUE(RootReady) << "the Wine prefix could not trust the test root";
    }

    void TearDown() override {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.kill();
            FProgram.waitForFinished(10000);
        }
        RunWineServer("-k");
    }

    static QProcessEnvironment WineEnvironment() {
        const QProcessEnvironment base =
            Desktop ? Desktop->Environment() : QProcessEnvironment::systemEnvironment();
        return testsupport::WineEnvironment(base, Builds().Prefix(), "mscoree,mshtml=");
    }

    // Runs a Windows program in the prefix to its end: its exit code (-1: it did not end) and output.
    static std::pair<int, QString> RunWine(const QStringList& AArguments) {
        QProcess process;
        process.setProcessEnvironment(WineEnvironment());
        process.start(testsupport::WineProgram(), AArguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return {-1, {}};
        return {process.exitCode(),
                QString::fromUtf8(process.readAllStandardOutput()).replace("\r\n", "\n").trimmed()};
    }
    static void RunWineServer(const QString& AOption) {
        QProcess server;
        server.setProcessEnvironment(WineEnvironment());
        server.start(testsupport::WineServerProgram(), {AOption});
        server.waitForFinished(60000);
    }

    // What the installer's signature check says of AFile: "accepted" or "refused: <reason>", then the
    // PE checksum line; the exit code is 0 only when accepted with a matching checksum.
    static std::pair<int, QString> Verify(const fs::path& AFile) {
        return RunWine({QString::fromStdString(Builds().Verifier().string()),
                        QString::fromStdString(testsupport::WindowsPath(AFile)), Publisher});
    }

    // A PKCS#12 file of the test publisher (its chain included) and a file holding its password.
    void MakePkcs12() {
        FTemp.WriteFile("password", "test pass phrase\n");
        const QString signing = QString::fromStdString(Builds().Signing().string());
        ASSERT_EQ(QProcess::execute("openssl",
                                    {"pkcs12", "-export", "-inkey", signing + "/publisher.key", "-in",
                                     signing + "/publisher.pem", "-certfile", signing + "/ca.pem", "-out",
                                     Path("publisher.p12"), "-passout", "file:" + Path("password")}),
                  0);
    }

    // Runs scripts/sign-windows.sh on AProgram in place, with the test publisher's certificate.
    int Sign(const fs::path& AProgram) {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TESSALY_SIGN_PKCS12", Path("publisher.p12"));
        environment.insert("TESSALY_SIGN_PASSWORD_FILE", Path("password"));
        environment.remove("TESSALY_SIGN_PASSWORD");
        environment.remove("TESSALY_SIGN_TIMESTAMP_URL");
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(QString::fromStdString(Builds().SignScript().string()),
                     {QString::fromStdString(AProgram.string())});
        if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit)
            return -1;
        return script.exitCode();
    }

    // AProgram signed by the test publisher with an RFC 3161 time stamp from osslsigncode's built-in
    // authority (a time-stamping certificate of the test root): what a vendor's release carries.
    QByteArray TimeStampedSignature(const fs::path& AProgram) {
        const QString signing = QString::fromStdString(Builds().Signing().string());
        FTemp.WriteFile("tsa.ext", "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                   "extendedKeyUsage=critical,timeStamping\n");
        const bool made =
            QProcess::execute("openssl",
                              {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("tsa.key"), "-out",
                               Path("tsa.csr"), "-subj", "/CN=Tessaly Test Time Stamps"}) == 0 &&
            QProcess::execute("openssl", {"x509", "-req", "-in", Path("tsa.csr"), "-CA", signing + "/ca.pem",
                                          "-CAkey", signing + "/ca.key", "-set_serial", "7", "-days", "30",
                                          "-out", Path("tsa.pem"), "-extfile", Path("tsa.ext")}) == 0;
        if (!made)
            return {};
        QFile chain(Path("tsa-chain.pem"));
        chain.open(QIODevice::WriteOnly);
        chain.write(ReadAll(FTemp.Path() / "tsa.pem") + ReadAll(Builds().Signing() / "ca.pem"));
        chain.close();
        if (QProcess::execute("osslsigncode", {"sign", "-certs", signing + "/publisher.pem", "-key",
                                               signing + "/publisher.key", "-h", "sha256", "-TSA-certs",
                                               Path("tsa-chain.pem"), "-TSA-key", Path("tsa.key"), "-in",
                                               QString::fromStdString(AProgram.string()), "-out",
                                               Path("timestamped.exe")}) != 0)
            return {};
        return ReadAll(FTemp.Path() / "timestamped.exe");
    }

    QString Path(const std::string& AName) const {
        return QString::fromStdString((FTemp.Path() / AName).string());
    }

    static inline TDesktop* Desktop = nullptr;
    static inline bool RootReady = false;
    TTempDir FTemp;
    QProcess FProgram;
};

TEST_F(SignedProgramWineTest, TheSigningScriptSignsTheProgramForWinVerifyTrust) {
    MakePkcs12();
    const fs::path program = FTemp.Path() / "tessaly-mini-installer.exe";
    fs::copy_file(Builds().Program(), program);
    // The check is known to look: the program as built is not signed.
    EXPECT_EQ(Verify(program).second.section('\n', 0, 0).toStdString(),
              std::string("refused: The file is not signed."));

    ASSERT_EQ(Sign(program), 0);
    const auto [code, output] = Verify(program);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_EQ(output.section('\n', 0, 0).toStdString(), "accepted");
    // Nothing left beside it: the signed file was renamed into place.
    for (const std::string& entry : FTemp.Entries())
        EXPECT_FALSE(entry.starts_with(".sign-windows")) << entry;
}

TEST_F(SignedProgramWineTest, ACobrandedSignedProgramKeepsItsSignatureAndShowsTheLogo) {
    MakePkcs12();
    const fs::path signedProgram = FTemp.Path() / "signed.exe";
    fs::copy_file(Builds().Program(), signedProgram);
    ASSERT_EQ(Sign(signedProgram), 0);
    const QByteArray signedBytes = ReadAll(signedProgram);
    const qsizetype programMarkers = signedBytes.count(Marker);
    const QByteArray timeStamped = TimeStampedSignature(Builds().Program());
    ASSERT_FALSE(timeStamped.isEmpty());

    struct TCase {
        const char* Name;
        std::function<QByteArray()> Make;
        bool Accepted;
        bool TimeStamp = false;
    };
    const QByteArray logo = ResellerLogo();
    auto brand = [](const QByteArray& AFile, const QByteArray& ABlock) {
        QString error;
        const auto branded = cobranding::PlaceCobrandingBlock(AFile, ABlock, nullptr, &error);
        EXPECT_TRUE(branded) << error.toStdString();
        return branded.value_or(QByteArray());
    };
    const TCase cases[] = {
        {"signed, then cobranded by the writer", [&] { return brand(signedBytes, Block("Acme", logo)); },
         true},
        {"signed with an RFC 3161 time stamp, then cobranded",
         [&] { return brand(timeStamped, Block("Acme", logo)); }, true, true},
        {"signed, then cobranded twice",
         [&] { return brand(brand(signedBytes, Block("Old")), Block("Acme", logo)); }, true},
        // As the writer did before: the block lies outside the signature and changes what it covers.
        {"signed, then the block plainly appended", [&] { return signedBytes + Block("Acme", logo); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray file = c.Make();
        const fs::path path = FTemp.Path() / "tessaly-mini-installer.exe";
        {
            QFile out(QString::fromStdString(path.string()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(file), file.size());
        }
        // One block, read as the installer reads it.
        EXPECT_EQ(file.count(Marker), programMarkers + 2);
        const mi::TInstallerCobranding read(QString::fromStdString(path.string()));
        EXPECT_EQ(read.CompanyName(), "Acme");
        EXPECT_EQ(read.AboutLogo(), logo);

        if (c.TimeStamp) {
            // The time stamp is intact too (osslsigncode checks its own signature over the signer's).
            QProcess verify;
            const QString signing = QString::fromStdString(Builds().Signing().string());
            verify.start("osslsigncode", {"verify", "-CAfile", signing + "/ca.pem", "-TSA-CAfile",
                                          signing + "/ca.pem", "-in", QString::fromStdString(path.string())});
            ASSERT_TRUE(verify.waitForFinished(60000));
            const QString report = QString::fromUtf8(verify.readAllStandardOutput());
            EXPECT_EQ(verify.exitCode(), 0) << report.toStdString();
            EXPECT_TRUE(report.contains("Timestamp Server Signature verification: ok"))
                << report.toStdString();
        }
        const auto [code, output] = Verify(path);
        if (c.Accepted) {
            EXPECT_EQ(code, 0) << output.toStdString();
            EXPECT_EQ(output.section('\n', 0, 0).toStdString(), "accepted");
        } else {
            // Wine finds no signature in a file whose certificate table is not its end; Windows finds the
            // digest changed. Either way the installer refuses it.
            EXPECT_THAT(output.section('\n', 0, 0).toStdString(),
                        ::testing::AnyOf("refused: The file was changed after it was signed.",
                                         "refused: The file is not signed."));
        }
    }

    // The program started from the signed, cobranded file shows the reseller's logo.
    const fs::path folder = FTemp.Path() / "shipped";
    fs::create_directories(folder);
    {
        QFile out(QString::fromStdString((folder / "tessaly-mini-installer.exe").string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(brand(signedBytes, Block("Acme", logo)));
    }
    ASSERT_TRUE(Desktop->Ok()) << "no Xvfb";
    FProgram.setProcessEnvironment(WineEnvironment());
    FProgram.setWorkingDirectory(QString::fromStdString(folder.string()));
    FProgram.setProcessChannelMode(QProcess::ForwardedChannels);
    FProgram.start(testsupport::WineProgram(),
                   {QString::fromStdString((folder / "tessaly-mini-installer.exe").string())});
    ASSERT_TRUE(FProgram.waitForStarted(10000));
    const auto window = Desktop->WaitForWindow(WindowTitle, 90000);
    ASSERT_TRUE(window) << "no window";
    // The logo is painted with the window; give the first paint a moment.
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("cobranded_signed.png"));
    int magenta = 0;
    for (int attempt = 0; attempt < 20 && magenta < 172 * 30; ++attempt) {
        QThread::msleep(500);
        ASSERT_TRUE(Desktop->Screenshot(shot, *window));
        const QImage image(shot);
        magenta = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = image.pixelColor(x, y);
                magenta += color.red() > 230 && color.green() < 40 && color.blue() > 230;
            }
    }
    std::cout << "Screenshot: " << shot.toStdString() << "\n";
    EXPECT_GE(magenta, 172 * 30) << "the reseller's logo is not on the window: " << shot.toStdString();
}

} // namespace
