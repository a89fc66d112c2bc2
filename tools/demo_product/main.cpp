// tessaly-demo-product: the product that the fake setup installs (as Tessaly.exe) and the mini-installer
// starts at the end of its road. A small window that says so.
//
// Every start leaves a trace: a line "started <process id>" appended to started.log beside the program,
// and "Tessaly (demo) is installed and running" on standard output.
//
//   --exit-at-once         leave the trace and end at once (tests). Or TESSALY_DEMO_EXIT_AT_ONCE=1.
//   --message-log <file>   where the mini-installer's platform layer writes the window messages it posts
//                          (POSIX has none). Or TESSALY_WINDOW_MESSAGE_LOG. The process id stands for
//                          the window handle: a line "<pid> 1221 ..." (the installer's close request
//                          before an update) closes the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr char RunningText[] = "Tessaly (demo) is installed and running";
// WM_USER + 197: the mini-installer asks the running product to close before it updates it.
constexpr int CloseForUpdateMessage = 1221;

void LeaveTrace() {
    QFile trace(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("started.log")));
    if (trace.open(QIODevice::Append | QIODevice::Text))
        trace.write(QStringLiteral("started %1\n").arg(QCoreApplication::applicationPid()).toUtf8());
    QTextStream(stdout) << RunningText << '\n';
}

// True when the log holds the close request for this process.
bool CloseRequested(const QString& ALogPath) {
    QFile log(ALogPath);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray prefix = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                              QByteArray::number(CloseForUpdateMessage) + ' ';
    // The log is written by tests and the installer only; a cap keeps a runaway file harmless.
    for (const QByteArray& line : log.read(1024 * 1024).split('\n'))
        if (line.startsWith(prefix))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly (demo)"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(RunningText));
    parser.addHelpOption();
    const QCommandLineOption exitAtOnce(QStringLiteral("exit-at-once"),
                                        QStringLiteral("Leave the trace and end."));
    const QCommandLineOption messageLog(QStringLiteral("message-log"),
                                        QStringLiteral("File of the window messages posted to it."),
                                        QStringLiteral("file"));
    parser.addOptions({exitAtOnce, messageLog});
    parser.process(application);

    LeaveTrace();
    if (parser.isSet(exitAtOnce) || qEnvironmentVariable("TESSALY_DEMO_EXIT_AT_ONCE") == QLatin1String("1"))
        return 0;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessaly (demo)"));
    auto* layout = new QVBoxLayout(&window);
    auto* headline = new QLabel(QString::fromLatin1(RunningText));
    QFont font = headline->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    headline->setFont(font);
    layout->addWidget(headline);
    auto* folder = new QLabel(QStringLiteral("Installed in %1").arg(QCoreApplication::applicationDirPath()));
    folder->setTextFormat(Qt::PlainText);
    layout->addWidget(folder);
    auto* close = new QPushButton(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    window.resize(480, 140);
    window.show();

    const QString logPath = parser.isSet(messageLog) ? parser.value(messageLog)
                                                     : qEnvironmentVariable("TESSALY_WINDOW_MESSAGE_LOG");
    QTimer watch;
    if (!logPath.isEmpty()) {
        QObject::connect(&watch, &QTimer::timeout, &window, [&] {
            if (CloseRequested(logPath))
                window.close();
        });
        watch.start(250);
    }
    return QApplication::exec();
}
