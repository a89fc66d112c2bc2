/*
 * Keeps one environment object behind a mutex. Registration only stores a factory; the first
 * access runs it and later ones return the same object, so a class registered after that has no
 * effect until the reset.
 */
#include "zklib/environment.h"

#include <mutex>

#include "zklib/sysutils.h"

namespace zk {

namespace {

std::mutex GLock;
TAppEnvironmentClass GClass;
std::unique_ptr<TAppEnvironment> GEnvironment;

} // namespace

void RegisterAppEnvironmentClass(TAppEnvironmentClass AClass) {
    std::lock_guard lock(GLock);
    GClass = std::move(AClass);
}

TAppEnvironment& AppEnvironment() {
    std::lock_guard lock(GLock);
    if (!GEnvironment) {
        if (!GClass)
            RaiseAssertion(QStringLiteral("AppEnvironment: no environment class registered"),
                           QStringLiteral("zklib/environment.cpp"), __LINE__);
        // The lock is held here, so the factory must not call any of these functions itself.
        GEnvironment = GClass();
        if (!GEnvironment)
            RaiseAssertion(QStringLiteral("AppEnvironment: the registered class made no object"),
                           QStringLiteral("zklib/environment.cpp"), __LINE__);
    }
    return *GEnvironment;
}

void ResetAppEnvironmentForTesting() {
    std::lock_guard lock(GLock);
    GEnvironment.reset();
    GClass = nullptr;
}

} // namespace zk
