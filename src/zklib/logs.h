#pragma once
// Zk.Logs: the static log facade and the per-class logging helpers.
//
// The facade looks the logging service up in the service registry and caches it on first success;
// before a service is registered every message is dropped unformatted. A template that does not fit
// its arguments raises EConvertError to the caller. Any thread may log: each message is handed over
// through a counted reference taken under a small lock, so ReleaseService at shut-down never frees the
// service while another thread is inside it. HLog writes to the debugger output only.

#include <cstdint>
#include <memory>

#include <QString>

#include "zklib/sysutils.h"

namespace zk {

using TLogLevel = int32_t;
constexpr TLogLevel LogDebug = 1, LogInfo = 2, LogWarning = 3, LogError = 4, LogException = 5;

class ILoggingService : public virtual IInterface {
public:
    static const TGUID IID; // {764CF596-29D0-424C-967B-31060551DBB6}
    virtual void Log(const QString& AMessage, TLogLevel ALevel) = 0;
};
using ILoggingServicePtr = std::shared_ptr<ILoggingService>;

// An object as ObjToString shows it: its class name and address, or nothing.
struct TObjRef {
    QString ClassName;
    const void* Address = nullptr;
    TObjRef(std::nullptr_t) {}
    template <class T> TObjRef(const T* AObject) : Address(AObject) {
        if (AObject)
            ClassName = ClassNameOf(*AObject);
    }
};
// "Nil" for no object; otherwise "%s@%8x" over the class name and the address.
QString ObjToString(const TObjRef& AInstance);

class Log {
public:
    Log() = delete;
    static void d(const QString& AFmt, TVarRecs AArgs);
    static void d(const QString& AMsg);
    static void d(const QString& ATag, const TObjRef& AInstance, const QString& AMethod, const QString& AMsg);
    static void d(const QString& ATag, const TObjRef& AInstance, const QString& AMsg);
    static void i(const QString& AFmt, TVarRecs AArgs);
    static void i(const QString& AMsg);
    static void w(const QString& AFmt, TVarRecs AArgs);
    static void w(const QString& AMsg);
    static void e(const QString& AFmt, TVarRecs AArgs);
    static void e(const QString& AMsg);
    static void TimeStamp(const QString& AMsg);
    static void Exception(const std::exception& E, const QString& AMethodName);
    static void ExceptionLog(const std::exception& E, const QString& AMethodName);

    // Shutdown: releases the cached service (after it has been removed from the registry, and after the
    // threads that log have ended). A thread inside the service keeps it until it returns.
    static void ReleaseService();
};

// The per-class helpers, parameterised by the class name.
void ExceptionLogAs(const QString& AClassName, const std::exception& E, const QString& AMethodName);
void HLogAs(const QString& AClassName, const QString& AMsg, const QString& AMethodName);

// Gives a class the helpers ExceptionLog (static) and HLog (instance) under its own class name.
template <class T> class TLogHelpers {
public:
    static void ExceptionLog(const std::exception& E, const QString& AMethodName) {
        ExceptionLogAs(ClassNameOf(typeid(T)), E, AMethodName);
    }
    void HLog(const QString& AMsg, const QString& AMethodName = {}) const {
        HLogAs(ClassNameOf(typeid(T)), AMsg, AMethodName);
    }
};

// True when the object is present.
template <class T> bool HAssigned(const T* AObject) {
    return AObject != nullptr;
}

} // namespace zk
