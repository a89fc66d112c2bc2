// Runs the built program and reads what it reports on standard output.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The program lies in the same build tree as this test: <build>/src/app beside <build>/tests.
QString ProgramPath() {
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists("src/app/tessaly-mini-installer") && dir.cdUp()) {
    }
    return dir.filePath("src/app/tessaly-mini-installer");
}

QStringList RunProgram(const QStringList& AArguments) {
    QProcess process;
    process.start(ProgramPath(), AArguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << ProgramPath().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(StartupTest, FirstLogLineNamesTheProgramAndItsVersion) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath())) << ProgramPath().toStdString();
    const QStringList lines = RunProgram({});
    ASSERT_FALSE(lines.isEmpty());
    // The version is the project version of the top-level CMakeLists.txt.
    EXPECT_TRUE(QRegularExpression("^\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}\\D\\d{2}\\D\\d{2}\\D\\d{3} - "
                                   "tessaly-mini-installer 1\\.0\\.0\\.1 Initialization$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
}

TEST(StartupTest, ReportsTheModeFromTheCommandLine) {
    struct TCase {
        const char* Name;
        QStringList Arguments;
        QStringList Report;
    };
    const TCase cases[] = {
        {"normal", {}, {"Mode: normal", "Title: Tessaly Installation", "Link: ", "Version: ", "Window: 0"}},
        {"three arguments",
         {"/update", "https://dl.example.com/s?id=1", "2.5"},
         {"Mode: normal", "Title: Tessaly Installation", "Link: ", "Version: ", "Window: 0"}},
        {"update",
         {"/Update", "https://dl.example.com/s?id=1", "2.5", "1312"},
         {"Mode: update", "Title: Update - Tessaly", "Link: https://dl.example.com/s?id=1&mini_installer=1",
          "Version: v2.5", "Window: 1312"}},
        {"update, unknown version",
         {"/update", "https://dl.example.com/s?id=1&mini_installer=1", "unknown", "x"},
         {"Mode: update", "Title: Update - Tessaly", "Link: https://dl.example.com/s?id=1&mini_installer=1",
          "Version: ", "Window: 0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList lines = RunProgram(c.Arguments);
        ASSERT_EQ(lines.size(), 1 + c.Report.size()) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].endsWith(" Initialization"));
        // Trailing blanks of empty values are part of the line.
        QStringList report = lines.mid(1);
        EXPECT_EQ(report, c.Report);
    }
}

} // namespace
