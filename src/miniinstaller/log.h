#pragma once
// MI.FMX.Log: the program's logging service. Each message becomes one line
// "dd.mm.yyyy hh:nn:ss:zzz - message" (the colons are the locale's time separator) appended to LogLines.
//
// Log is thread-safe: FLogCritical serialises the time stamp and the append, so lines never interleave
// and stand in the order in which writers got the lock. A failure inside Log releases the lock and
// propagates. The level is accepted and not shown; nothing is filtered.

#include <mutex>

#include <QLocale>
#include <QStringList>

#include "zklib/logs.h"

namespace mi {

class TQpLoggingService : public zk::TInterfacedObject, public zk::ILoggingService {
public:
    TQpLoggingService();
    ~TQpLoggingService() override;

    zk::IInterface* QueryInterface(const zk::TGUID& AIID) override;
    void Log(const QString& AMessage, zk::TLogLevel ALevel) override;

    // A copy of the lines written so far.
    QStringList Lines() const;

private:
    mutable std::mutex FLogCritical;
    QChar FTimeSeparator;
    // The process-wide log lines; they live and die with the service.
    std::unique_ptr<QStringList> FLogLines;
};

// A copy of the process-wide log lines of the live service; empty when there is none.
QStringList LogLines();

// The locale's time separator: the character after the hours in its time format, ':' when unknown.
QChar LocaleTimeSeparator(const QLocale& ALocale);

// Start-up: creates the service, registers it under ILoggingService and logs
// "<exe name> <version> Initialization". A failure of that line goes to the debugger output.
void RegisterLoggingService();
// Shutdown: removes the service from the registry and releases the facade's reference, which frees it.
void UnregisterLoggingService();

} // namespace mi
