// ./run.sh on a machine without a display: it walks the demo road by itself on a private X display, writes
// a screenshot of each page to build/demo/walk/ and tells how the road ended; nothing it started is left.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

const QString ProductFolder = QDir(TESSALY_SOURCE_DIR).filePath("build/demo/programs/Tessaly");

// The demo products' starts: a line "started <pid>" each.
QList<QByteArray> Starts() {
    QFile trace(ProductFolder + "/started.log");
    QList<QByteArray> starts;
    if (trace.open(QIODevice::ReadOnly))
        for (const QByteArray& line : trace.readAll().split('\n'))
            if (line.startsWith("started "))
                starts.append(line);
    return starts;
}

struct TWalk {
    int ExitCode = -1;
    QString Output;
    QList<QByteArray> Products; // started by the walk
};

// run.sh with DEMO_SERVER_ARGS, as on a server: no display, and its temporary folder is the test's.
TWalk RunWithoutDisplay(const QString& AServerArguments) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("DEMO_SERVER_ARGS", AServerArguments);
    // A step that hangs fails the test in bounded time.
    environment.insert("DEMO_WALK_TIMEOUT", "20");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setWorkingDirectory(TESSALY_SOURCE_DIR);
    const qsizetype startsBefore = Starts().size();
    run.start("./run.sh", {});
    TWalk walk;
    if (!run.waitForFinished(180000)) {
        run.kill();
        run.waitForFinished(10000);
    } else if (run.exitStatus() == QProcess::NormalExit) {
        walk.ExitCode = run.exitCode();
    }
    walk.Output = QString::fromUtf8(run.readAll());
    walk.Products = Starts().mid(startsBefore);
    return walk;
}

// The pictures the walk printed, in order, with their sizes.
std::vector<std::pair<QString, QSize>> Pictures(const TWalk& AWalk) {
    std::vector<std::pair<QString, QSize>> pictures;
    const QRegularExpression line("^  (build/demo/walk/\\S+\\.png) ", QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(AWalk.Output); match.hasNext();) {
        const QString path = match.next().captured(1);
        pictures.emplace_back(path.section('/', -1), QImage(QDir(TESSALY_SOURCE_DIR).filePath(path)).size());
    }
    return pictures;
}

// A process of the installed demo product that has not ended.
bool ProductRunning(const QByteArray& APid) {
    QFile stat("/proc/" + APid + "/stat");
    return stat.open(QIODevice::ReadOnly) &&
           !QString::fromLatin1(stat.readAll()).section(") ", -1).startsWith('Z') &&
           QFile::symLinkTarget("/proc/" + APid + "/exe").startsWith(ProductFolder + "/");
}

// The walk's private display and the demo products it started have all ended.
void ExpectNothingRunning(const TWalk& AWalk) {
    const QString display =
        QRegularExpression("on the private display :(\\d+)").match(AWalk.Output).captured(1);
    ASSERT_FALSE(display.isEmpty()) << AWalk.Output.toStdString();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !QFile::exists("/tmp/.X11-unix/X" + display); }, 10000))
        << "display :" << display.toStdString() << " still there";
    for (const QByteArray& start : AWalk.Products)
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !ProductRunning(start.mid(8)); }, 10000))
            << start.toStdString();
}

TEST(RunScriptTest, WithoutADisplayTheRoadIsWalkedAndPictured) {
    testsupport::TTempDir temp;
    const TWalk walk = RunWithoutDisplay("");
    EXPECT_EQ(walk.ExitCode, 0) << walk.Output.toStdString();
    EXPECT_TRUE(walk.Output.contains("The program's exit code: 0\n")) << walk.Output.toStdString();
    EXPECT_TRUE(walk.Output.contains("Installed and started the demo product")) << walk.Output.toStdString();
    const std::vector<std::pair<QString, QSize>> expected = {
        {"01-input.png", {640, 468}},   {"02-request.png", {640, 370}}, {"03-download.png", {640, 420}},
        {"04-install.png", {640, 272}}, {"05-product.png", {480, 140}},
    };
    EXPECT_EQ(Pictures(walk), expected) << walk.Output.toStdString();
    EXPECT_EQ(walk.Products.size(), 1);
    ExpectNothingRunning(walk);
    EXPECT_TRUE(temp.Entries().empty());
}

TEST(RunScriptTest, AFaultRoadEndsWithTheWarningShownAndAFailure) {
    testsupport::TTempDir temp;
    const TWalk walk = RunWithoutDisplay("--fault not-a-program");
    EXPECT_EQ(walk.ExitCode, 1) << walk.Output.toStdString();
    EXPECT_TRUE(
        walk.Output.contains("The road ended with a warning:\n  Downloads are paused for maintenance"))
        << walk.Output.toStdString();
    const std::vector<std::pair<QString, QSize>> expected = {
        {"01-input.png", {640, 468}},
        {"02-request.png", {640, 370}},
        {"03-warning.png", {640, 468}},
        {"04-input.png", {640, 468}},
    };
    EXPECT_EQ(Pictures(walk), expected) << walk.Output.toStdString();
    EXPECT_TRUE(walk.Products.isEmpty());
    ExpectNothingRunning(walk);
    EXPECT_TRUE(temp.Entries().empty());
}

} // namespace
