#pragma once
// The demo tools as the tests run them: the programs built in <build>/tools, and the demo server
// started on a free port for one test, stopped (SIGTERM, then killed) when the object goes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace toolstest {

// The tools lie in the same build tree as this test: <build>/tools beside <build>/tests.
inline QString ToolPath(const QString& AName) {
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("tools/") + AName) && dir.cdUp()) {
    }
    return dir.filePath(QStringLiteral("tools/") + AName);
}

class TDemoServer {
public:
    explicit TDemoServer(const QStringList& AArguments = {}) {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(ToolPath(QStringLiteral("tessaly-demo-server")),
                       QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")} +
                           AArguments);
        // The first line names the address; a sanitized build takes a while to start.
        const QRegularExpression address(QStringLiteral("^Demo vendor on http://127\\.0\\.0\\.1:(\\d+) "));
        while (FPort == 0 && FProcess.waitForReadyRead(30000)) {
            while (FProcess.canReadLine()) {
                const auto match = address.match(QString::fromUtf8(FProcess.readLine()));
                if (match.hasMatch())
                    FPort = match.captured(1).toInt();
            }
        }
        EXPECT_NE(FPort, 0) << "the demo server did not start: " << AArguments.join(' ').toStdString();
    }
    ~TDemoServer() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished(10000);
    }
    TDemoServer(const TDemoServer&) = delete;
    TDemoServer& operator=(const TDemoServer&) = delete;

    int Port() const { return FPort; }
    QString Url(const QString& APath) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
    }
    QString ActionProcessorUrl() const {
        return Url(QStringLiteral("/quillbox/action_processor.php?action=get_mini_download&product_id=475"));
    }
    QString SetupLink() const { return Url(QStringLiteral("/download/tessaly-setup.exe?product_id=475")); }

private:
    QProcess FProcess;
    int FPort = 0;
};

} // namespace toolstest
