// The Windows build's Qt carries our fixes for QXmlStreamReader's advisories (scripts/patches,
// docs/windows.md): the reader of the Windows build, under Wine, refuses the documents that the
// advisories describe. Debian's 6.4.2, which the Linux builds use, lacks them, so these run only here.
//
// Needs build/win64-app/tools/tessaly-xml-check.exe (scripts/test-windows.sh builds it once the Qt and
// libcurl cache for Windows exists) and the Wine prefix of build/win64; the test skips, saying why,
// while they are missing.
#include <gtest/gtest.h>

#include <filesystem>

#include <QFile>
#include <QProcess>

#include "support/temp_dir.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;

struct TWindowsBuilds : testsupport::TWindowsBuildFolders {
    fs::path Checker() const { return App / "tools/tessaly-xml-check.exe"; }
    fs::path Prefix() const { return Platform / "wineprefix"; }
};

TEST(QtFixesWineTest, TheWindowsXmlReaderRefusesTheAdvisoriesDocuments) {
    const TWindowsBuilds builds;
    if (!fs::exists(builds.Checker()) || !fs::exists(builds.Prefix()))
        GTEST_SKIP() << builds.Checker() << " or the Wine prefix is missing: build the Qt and libcurl cache "
                     << "once with scripts/build-windows-deps.sh, then scripts/test-windows.sh builds them";
    const QByteArray longName = "p:" + QByteArray(5000, 'n');
    const struct {
        const char* Name;
        QByteArray Document;
        QString Expected;
    } cases[] = {
        {"a block as the writer makes it",
         "<?xml version=\"1.0\"?><cobranding><company_name>Acme</company_name></cobranding>", "well-formed"},
        // CVE-2023-37369: the name scan gave up past 4096 characters and the parser went on with a
        // prefix longer than the name.
        {"a prefixed attribute name of 5000 characters",
         "<cobranding xmlns:p=\"urn:x\" " + longName + "=\"1\"/>",
         "error: Length of XML attribute name exceeds implementation limits (4KiB characters)."},
        {"a prefixed element name of 5000 characters", "<" + longName + " xmlns:p=\"urn:x\"/>",
         "error: Length of XML attribute name exceeds implementation limits (4KiB characters)."},
        {"one DTD before the first element", "<!DOCTYPE a [<!ENTITY x \"1\">]><a>&x;</a>", "well-formed"},
        // CVE-2023-38197: a later DTD's entities could expand each other without end.
        {"a second DTD",
         "<!DOCTYPE a [<!ENTITY x \"1\">]><!DOCTYPE a [<!ENTITY y \"&x;\">]><a>&y;</a>",
         "error: Unexpected DTD."},
        {"a DTD in the body", "<a><!DOCTYPE a [<!ENTITY x \"&x;\">]>&x;</a>", "error: Unexpected DTD."},
    };
    testsupport::TTempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = temp.File("document.xml");
        {
            QFile out(QString::fromStdString(file.string()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(c.Document), c.Document.size());
        }
        QProcess checker;
        checker.setProcessEnvironment(testsupport::WineEnvironment(QProcessEnvironment::systemEnvironment(),
                                                                   builds.Prefix(), "mscoree,mshtml="));
        checker.start(testsupport::WineProgram(),
                      {QString::fromStdString(builds.Checker().string()),
                       QString::fromStdString(testsupport::WindowsPath(file))});
        // An endless expansion would never end: 60 s is far more than Wine needs to start.
        if (!checker.waitForFinished(60000)) {
            checker.kill();
            checker.waitForFinished();
            ADD_FAILURE() << "the reader did not end";
            continue;
        }
        EXPECT_EQ(checker.exitCode(), 0) << checker.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(checker.readAllStandardOutput()).trimmed().toStdString(),
                  c.Expected.toStdString());
    }
}

} // namespace
