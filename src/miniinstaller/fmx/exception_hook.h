#pragma once
// MI.FMX.Log (exception hook): the application class that catches errors escaping the window thread's
// event handlers, and TExceptionHandler, which reports them to the analytics tracker as crashes.
//
// Qt has no handler of unhandled exceptions: TMIApplication delivers every event inside a try block and
// hands an escaped error to its OnException handler; the event counts as not handled and the event loop
// goes on. Without a handler, and for events delivered on other threads, errors take Qt's default road
// (they leave notify). Errors of the handler itself are swallowed. Window thread only.

#include <exception>
#include <functional>

#include <QApplication>

#include "zklib/logs.h"
#include "zklib/sysutils.h"

namespace mi {

// Stands for an escaped error that is not a std::exception (as Delphi wraps foreign exceptions).
class EExternalException : public zk::Exception {
    using zk::Exception::Exception;
};

// ASender is the object whose event handler raised the error.
using TExceptionEvent = std::function<void(QObject* ASender, const std::exception& E)>;

class TMIApplication : public QApplication {
    Q_OBJECT
public:
    TMIApplication(int& argc, char** argv);
    ~TMIApplication() override;

    bool notify(QObject* AReceiver, QEvent* AEvent) override;

    const TExceptionEvent& OnException() const { return FOnException; }
    void SetOnException(TExceptionEvent AHandler) { FOnException = std::move(AHandler); }

    // The running application object, or null when there is none or it is not a TMIApplication.
    static TMIApplication* Instance();

private:
    TExceptionEvent FOnException;
};

class TExceptionHandler : public zk::TLogHelpers<TExceptionHandler> {
public:
    // Sends a crash report whose message is E's class name (demangled, without namespaces); nothing
    // else: no log line, no dialog, and neither E's text nor ASender leaves the program.
    static void OnException(QObject* ASender, const std::exception& E);
    // Makes OnException the application's handler; false when the application is not a TMIApplication.
    static bool Install();
};

} // namespace mi
