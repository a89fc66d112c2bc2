/*
 * Guards event delivery on the window thread: notify runs each event inside a try block, and an
 * escaped error goes to the handler that Install has set, which turns it into a crash report.
 */
#include "miniinstaller/fmx/exception_hook.h"

#include <QThread>

#include "zklib/analytics_google.h"

namespace mi {

TMIApplication::TMIApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TMIApplication::~TMIApplication() = default;

bool TMIApplication::notify(QObject* AReceiver, QEvent* AEvent) {
    // Qt re-enters notify for events sent from within a handler, so the innermost call catches the
    // error and the sender simply carries on with a false result.
    if (!FOnException || QThread::currentThread() != thread())
        return QApplication::notify(AReceiver, AEvent);
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception& E) {
        try {
            FOnException(AReceiver, E);
        } catch (...) {
        }
    } catch (...) {
        try {
            FOnException(AReceiver, EExternalException(QStringLiteral("External exception")));
        } catch (...) {
        }
    }
    return false;
}

TMIApplication* TMIApplication::Instance() {
    return qobject_cast<TMIApplication*>(QCoreApplication::instance());
}

void TExceptionHandler::OnException(QObject* /*ASender*/, const std::exception& E) {
    zk::AnalyticsTracker()->SendCrash(zk::ClassNameOf(E));
}

bool TExceptionHandler::Install() {
    // Null before the application object exists, so Install has to come after its construction.
    TMIApplication* application = TMIApplication::Instance();
    if (!application)
        return false;
    application->SetOnException(&TExceptionHandler::OnException);
    return true;
}

} // namespace mi
