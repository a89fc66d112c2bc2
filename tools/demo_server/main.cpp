// tessaly-demo-server: the local demo vendor (demo_vendor.h) on 127.0.0.1, so that the mini-installer's
// whole road runs on one machine. The first line on standard output names the address:
// "Demo vendor on http://127.0.0.1:<port>"; then one line per request. Ends on SIGINT or SIGTERM.
//
// Exit codes: 0 ended by a signal, 2 bad arguments, 3 the port could not be bound, 4 a program to
// serve could not be read.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "app/main.h"
#include "demo_vendor.h"

namespace {

// Written by the signal handler and polled by the main thread.
std::atomic<bool> Interrupted{false};

void OnSignal(int) {
    // Only the flag is set: locking, printing or stopping the server is not allowed inside a
    // signal handler.
    Interrupted = true;
}

void WaitForSignal() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Polling, because a handler may not notify a condition variable; a signal is noticed within
    // about 50 ms.
    while (!Interrupted)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Print(const QString& AText) {
    // The temporary behind qPrintable lives until the end of this statement, so the pointer must
    // not be kept for later.
    std::fputs(qPrintable(AText + QLatin1Char('\n')), stdout);
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for the
    // address line would not get it.
    std::fflush(stdout);
}

std::optional<std::string> ReadWhole(const QString& APath) {
    QFile file(APath);
    // An empty optional means the file could not be opened; an empty file gives an empty string,
    // which counts as read.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().toStdString();
}

// A 500x175 ad picture (the size of the promotion pictures) with a gradient and a caption.
std::string DrawAdPicture(int ANumber) {
    static const QColor colours[][2] = {{QColor(0x1f, 0x4e, 0x79), QColor(0x4f, 0xa3, 0xd1)},
                                        {QColor(0x6a, 0x1b, 0x4d), QColor(0xd1, 0x5f, 0x8f)},
                                        {QColor(0x1e, 0x5f, 0x3a), QColor(0x7c, 0xc5, 0x76)}};
    // Numbers start at 1 and the colours repeat after three: 3 takes index 2 and 4 takes index 0
    // again. ANumber must be at least 1, since 0 would give index -1.
    const auto& colour = colours[(ANumber - 1) % 3];
    QImage image(500, 175, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 500, 175);
    gradient.setColorAt(0, colour[0]);
    gradient.setColorAt(1, colour[1]);
    // Covers the whole image, which matters because QImage leaves the pixels of a new image
    // uninitialised.
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter,
                     QStringLiteral("Online ad %1\nTessaly demo vendor").arg(ANumber));
    // Painting is finished before the image is encoded below.
    painter.end();
    QByteArray png;
    // The buffer writes into png, so png must outlive it; save() needs the buffer open for
    // writing.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// PROMO_6 and PROMO_7 of the product's pictures when the folder has them, then drawn ones: three ads.
std::vector<std::string> AdPictures(const QString& AFolder) {
    std::vector<std::string> pictures;
    for (const char* name : {"PROMO_6.png", "PROMO_7.png"})
        if (auto bytes = ReadWhole(QDir(AFolder).filePath(QString::fromLatin1(name))))
            pictures.push_back(std::move(*bytes));
    // The server numbers an ad by its position plus one, and the same number goes into the drawn
    // caption. With only PROMO_7.png present it becomes ad 1, and ads 2 and 3 are drawn.
    while (pictures.size() < 3)
        pictures.push_back(DrawAdPicture(static_cast<int>(pictures.size()) + 1));
    return pictures;
}

// A port on 127.0.0.1 that was free a moment ago and whose listener is closed again.
int ClosedPort() {
    httplib::Server probe;
    const int result = probe.bind_to_any_port("127.0.0.1");
    // A failed bind is passed on for the caller to report; no thread has been started yet.
    if (result <= 0)
        return result;
    // listen_after_bind() blocks until the server is stopped, so it needs a thread of its own.
    std::thread listener([&probe] { probe.listen_after_bind(); });
    // stop() is ignored until the server runs.
    while (!probe.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe.stop();
    // The thread refers to the local probe, so it must end before this function returns.
    listener.join();
    return result;
}

QString FaultHelp() {
    QString text = QStringLiteral("Faults (--fault NAME; --times K makes the first K matching requests fail, "
                                  "then the server recovers):\n");
    // Built from the fault table, so a new row shows up in the help by itself. The width of -18
    // pads names on the right; the longest, "redirect-to-http", has 16 characters.
    for (const demo::TFaultInfo& info : demo::Faults())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromLatin1(info.Name), -18)
                    .arg(QString::fromLatin1(info.Description));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // Pictures are drawn without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tessaly-demo-server"));
#ifdef SIGPIPE
    // A client that goes away mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    const QString ownFolder = QCoreApplication::applicationDirPath();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The local demo vendor of the Tessaly mini-installer.\n\n") + FaultHelp());
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1; 0 picks a free one."),
                                  QStringLiteral("n"), QStringLiteral("8765"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("The fault of this run (see above)."),
                                   QStringLiteral("name"));
    const QCommandLineOption times(QStringLiteral("times"),
                                   QStringLiteral("The fault hits the first K matching requests (0: all)."),
                                   QStringLiteral("k"), QStringLiteral("0"));
    const QCommandLineOption dropAt(QStringLiteral("drop-at"),
                                    QStringLiteral("drop: bytes of each cut reply sent before the cut "
                                                   "(default: half the setup)."),
                                    QStringLiteral("n"), QStringLiteral("-1"));
    const QCommandLineOption dripRate(QStringLiteral("drip-rate"), QStringLiteral("drip: bytes per second."),
                                      QStringLiteral("n"), QStringLiteral("65536"));
    const QCommandLineOption reply(QStringLiteral("reply"),
                                   QStringLiteral("The action processor's reply, verbatim; {link} becomes "
                                                  "the setup link."),
                                   QStringLiteral("text"));
    const QCommandLineOption exitCode(QStringLiteral("setup-exit-code"),
                                      QStringLiteral("setup-fails: the served setup's exit code."),
                                      QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption installRoot(
        QStringLiteral("install-root"),
        QStringLiteral("Where the served setup installs the product's folder."), QStringLiteral("dir"));
    const QCommandLineOption registryRoot(
        QStringLiteral("registry-root"),
        QStringLiteral("POSIX: the registry folder tree the served setup writes (default: the build's)."),
        QStringLiteral("dir"));
    const QCommandLineOption analyticsLog(QStringLiteral("analytics-log"),
                                          QStringLiteral("Append each GA4 hit to this file, one line each."),
                                          QStringLiteral("file"));
    const QCommandLineOption pictures(QStringLiteral("pictures"),
                                      QStringLiteral("Folder with PROMO_6.png and PROMO_7.png for the ads."),
                                      QStringLiteral("dir"), QStringLiteral(TESSALY_PICTURES_DIR));
    const QCommandLineOption setup(QStringLiteral("setup"),
                                   QStringLiteral("The fake setup program to serve."), QStringLiteral("file"),
                                   QDir(ownFolder).filePath(QStringLiteral("tessaly-fake-setup")));
    const QCommandLineOption product(
        QStringLiteral("product"), QStringLiteral("The demo product the setup installs."),
        QStringLiteral("file"), QDir(ownFolder).filePath(QStringLiteral("tessaly-demo-product")));
    const QCommandLineOption pace(
        QStringLiteral("pace"),
        QStringLiteral("A road a person can follow: the download-link reply waits this long, the setup's "
                       "download takes about as long, the setup runs as long before it installs (0: full "
                       "speed; at most 60000)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No line per request."));
    const QCommandLineOption requestLog(QStringLiteral("request-log"),
                                        QStringLiteral("Append the line of each request (with its Range) to "
                                                       "this file, quiet or not."),
                                        QStringLiteral("file"));
    const QCommandLineOption ignoreRanges(QStringLiteral("ignore-ranges"),
                                          QStringLiteral("The setup download answers range requests with the "
                                                         "whole setup (200)."));
    // The installer runs only a setup of its product, and for an update one not older than the installed
    // product: these serve one that it refuses.
    const QCommandLineOption setupVersion(
        QStringLiteral("setup-version"),
        QStringLiteral(
            "The served setup's version block says this version (a.b.c.d; default: the project's)."),
        QStringLiteral("version"));
    const QCommandLineOption setupProduct(
        QStringLiteral("setup-product"),
        QStringLiteral("The served setup's version block names this product (default: Tessaly)."),
        QStringLiteral("name"));
    parser.addOptions({port, fault, times, dropAt, dripRate, reply, exitCode, installRoot, registryRoot,
                       analyticsLog, pictures, setup, product, pace, quiet, requestLog, ignoreRanges,
                       setupVersion, setupProduct});
    parser.process(application);

    demo::TDemoOptions options;
    bool portOk = false, timesOk = false, dropOk = false, dripOk = false, exitOk = false, paceOk = false;
    const int portNumber = parser.value(port).toInt(&portOk);
    options.Times = parser.value(times).toInt(&timesOk);
    options.DropAt = parser.value(dropAt).toLongLong(&dropOk);
    options.DripRate = parser.value(dripRate).toLongLong(&dripOk);
    options.SetupExitCode = parser.value(exitCode).toInt(&exitOk);
    options.PaceMs = parser.value(pace).toInt(&paceOk);
    const auto chosenFault = parser.isSet(fault) ? demo::FaultByName(parser.value(fault).toStdString())
                                                 : std::optional(demo::TFault::None);
    if (!portOk || portNumber < 0 || portNumber > 65535 || !timesOk || !dropOk || !dripOk || !exitOk ||
        options.SetupExitCode < 0 || options.SetupExitCode > 65535 || !paceOk || options.PaceMs < 0 ||
        options.PaceMs > fakesetup::MaxPauseMs || !chosenFault || !parser.positionalArguments().isEmpty()) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }
    options.Fault = *chosenFault;
    if (parser.isSet(reply))
        options.Reply = parser.value(reply).toStdString();
    options.AnalyticsLog = parser.value(analyticsLog).toStdString();
    // The setup runs in another folder: relative paths are made absolute here.
    if (parser.isSet(installRoot))
        options.Install.InstallRoot = QFileInfo(parser.value(installRoot)).absoluteFilePath().toStdString();
    if (parser.isSet(registryRoot))
        options.Install.RegistryRoot = QFileInfo(parser.value(registryRoot)).absoluteFilePath().toStdString();
    options.Install.ProductExe = app::ProductExeName;
    options.LogRequests = !parser.isSet(quiet);
    options.RequestLog = parser.value(requestLog).toStdString();
    options.IgnoreRanges = parser.isSet(ignoreRanges);

    const auto setupBytes = ReadWhole(parser.value(setup));
    const auto productBytes = ReadWhole(parser.value(product));
    if (!setupBytes || !productBytes) {
        Print(QStringLiteral("Cannot read %1").arg(parser.value(setupBytes ? product : setup)));
        return 4;
    }
    options.SetupProgram = *setupBytes;
    if ((parser.isSet(setupVersion) &&
         !fakesetup::SetFileVersion(options.SetupProgram, parser.value(setupVersion).toStdString())) ||
        (parser.isSet(setupProduct) &&
         !fakesetup::SetProductName(options.SetupProgram, parser.value(setupProduct).toStdString()))) {
        Print(QStringLiteral(
                  "Cannot give %1 that version block (a version is a.b.c.d, a name at most 63 bytes)")
                  .arg(parser.value(setup)));
        return 2;
    }
    options.Product = *productBytes;
    options.AdPictures = AdPictures(parser.value(pictures));

    const QString faultName = parser.isSet(fault) ? parser.value(fault) : QStringLiteral("none");
    if (options.Fault == demo::TFault::Refuse) {
        // A port of our own that nobody listens on any more: connections are refused.
        const int refusedPort = portNumber == 0 ? ClosedPort() : portNumber;
        if (refusedPort <= 0) {
            Print(QStringLiteral("Cannot find a free port on 127.0.0.1"));
            return 3;
        }
        Print(QStringLiteral("Demo vendor on http://127.0.0.1:%1 (fault: refuse)").arg(refusedPort));
        WaitForSignal();
        return 0;
    }

    demo::TDemoVendor vendor(std::move(options));
    const int boundPort = vendor.Bind(portNumber);
    if (boundPort <= 0) {
        Print(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(portNumber));
        return 3;
    }
    Print(QStringLiteral("Demo vendor on http://127.0.0.1:%1 (fault: %2)").arg(boundPort).arg(faultName));
    std::thread server([&vendor] { vendor.Run(); });
    WaitForSignal();
    vendor.Stop();
    server.join();
    return 0;
}
