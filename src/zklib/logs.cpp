/*
 * Turns static log calls into messages for one registered logging service, which Service finds,
 * caches and hands out as a counted reference. Plain texts go through Dispatch and templates
 * through DispatchFormatted; both give up quietly when no service is found. ReleaseService empties
 * the cache that these calls share, so it belongs after the service has left the registry, or the
 * next message would cache it again. HLogAs stands apart and writes to the debugger output without
 * the service.
 */
#include "zklib/logs.h"

#include <mutex>

#include <QTime>

#include "zklib/services.h"

namespace zk {

const TGUID ILoggingService::IID = {
    0x764CF596, 0x29D0, 0x424C, {0x96, 0x7B, 0x31, 0x06, 0x05, 0x51, 0xDB, 0xB6}};

namespace {

// Filled by the first lookup that finds the service. Every caller takes its own counted reference under
// the lock, so a release at shut-down never frees the service under a thread that is still logging.
std::mutex GServiceLock;
ILoggingServicePtr GService;

ILoggingServicePtr Service() {
    {
        std::lock_guard lock(GServiceLock);
        if (GService)
            return GService;
    }
    // The lookup runs outside GServiceLock, so that lock is not held while the registry takes its
    // own. A failed lookup caches nothing, and the next message tries again.
    ILoggingServicePtr found;
    if (!TZkServices::Supports(found))
        return nullptr;
    std::lock_guard lock(GServiceLock);
    // Two threads may both get here with a found service; the first one stored wins and both
    // return it.
    if (!GService)
        GService = found;
    return GService;
}

void Dispatch(const QString& AMsg, TLogLevel ALevel) {
    // The lock is already free when Log runs, so a service that logs from inside Log does not
    // block on GServiceLock.
    if (const ILoggingServicePtr service = Service())
        service->Log(AMsg, ALevel);
}

// An empty argument list hands the template over unformatted, so a lone "%" survives.
void DispatchFormatted(const QString& AFmt, TVarRecs AArgs, TLogLevel ALevel) {
    const ILoggingServicePtr service = Service();
    if (!service)
        return;
    service->Log(AArgs.size() == 0 ? AFmt : Format(AFmt, AArgs), ALevel);
}

} // namespace

QString ObjToString(const TObjRef& AInstance) {
    if (!AInstance.Address)
        return QStringLiteral("Nil");
    return Format("%s@%8x", {AInstance.ClassName, reinterpret_cast<uint64_t>(AInstance.Address)});
}

void Log::d(const QString& AFmt, TVarRecs AArgs) {
    DispatchFormatted(AFmt, AArgs, LogDebug);
}
void Log::d(const QString& AMsg) {
    Dispatch(AMsg, LogDebug);
}

void Log::d(const QString& ATag, const TObjRef& AInstance, const QString& AMethod, const QString& AMsg) {
    // Saves building the text when nobody would receive it. Dispatch looks the service up again,
    // so a release in between just drops the message.
    if (!Service())
        return;
    if (AMethod.isEmpty())
        d(ATag, AInstance, AMsg);
    else
        Dispatch(Format("%s (%s.%s): %s", {ATag, ObjToString(AInstance), AMethod, AMsg}), LogDebug);
}

void Log::d(const QString& ATag, const TObjRef& AInstance, const QString& AMsg) {
    if (!Service())
        return;
    Dispatch(Format("%s (%s): %s", {ATag, ObjToString(AInstance), AMsg}), LogDebug);
}

void Log::i(const QString& AFmt, TVarRecs AArgs) {
    DispatchFormatted(AFmt, AArgs, LogInfo);
}
void Log::i(const QString& AMsg) {
    Dispatch(AMsg, LogInfo);
}
void Log::w(const QString& AFmt, TVarRecs AArgs) {
    DispatchFormatted(AFmt, AArgs, LogWarning);
}
void Log::w(const QString& AMsg) {
    Dispatch(AMsg, LogWarning);
}
void Log::e(const QString& AFmt, TVarRecs AArgs) {
    DispatchFormatted(AFmt, AArgs, LogError);
}
void Log::e(const QString& AMsg) {
    Dispatch(AMsg, LogError);
}

void Log::TimeStamp(const QString& AMsg) {
    if (!Service())
        return;
    const QTime now = QTime::currentTime();
    // Numbers are not padded and the hour is left out: 14:05:07.042 gives "5:7:42 ".
    Dispatch(Format("%d:%d:%d %s", {now.minute(), now.second(), now.msec(), AMsg}), LogDebug);
}

void Log::Exception(const std::exception& E, const QString& AMethodName) {
    if (!Service())
        return;
    const QString prefix = AMethodName.isEmpty() ? QString() : AMethodName + QStringLiteral(": ");
    Dispatch(prefix + QStringLiteral("Exception ") + ClassNameOf(E) + QStringLiteral(" message: ") +
                 ExceptionMessage(E),
             LogException);
    // The qualified name is needed because plain Exception means this method here. The trace
    // follows as a second message of the same level.
    if (const auto* own = dynamic_cast<const zk::Exception*>(&E)) {
        const QString trace = own->StackTrace();
        if (!trace.isEmpty())
            Dispatch(trace, LogException);
    }
}

void Log::ExceptionLog(const std::exception& E, const QString& AMethodName) {
    ExceptionLogAs(QStringLiteral("Log"), E, AMethodName);
}

void Log::ReleaseService() {
    ILoggingServicePtr released;
    {
        std::lock_guard lock(GServiceLock);
        // The swap only empties the cache; the reference is dropped after the lock is released, so
        // a destructor that logs cannot deadlock on it.
        released.swap(GService);
    }
    // The service goes here, or with the last thread that still holds it.
}

void ExceptionLogAs(const QString& AClassName, const std::exception& E, const QString& AMethodName) {
    QString name = AMethodName;
    try {
        // Avoids a doubled class name: with "THTTP", both "Get" and "THTTP.Get" end up as
        // "THTTP.Get".
        if (!name.startsWith(AClassName, Qt::CaseSensitive))
            name = AClassName + QLatin1Char('.') + AMethodName;
    } catch (...) {
        // Logging an error must not raise another one; the name built so far will do.
    }
    Log::Exception(E, name);
}

void HLogAs(const QString& AClassName, const QString& AMsg, const QString& AMethodName) {
    QString text = AClassName;
    if (!AMethodName.isEmpty())
        text += QLatin1Char('.') + AMethodName;
    text += QStringLiteral(": ") + AMsg;
    OutputDebugString(text);
}

} // namespace zk
