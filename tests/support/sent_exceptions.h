#pragma once
// A stand-in for the tracker's exception report: the workers' analytics seam points here in tests,
// and a test takes what was sent. Thread-safe.

#include <mutex>
#include <utility>
#include <vector>

#include <QString>

namespace testsupport {

struct TSentExceptions {
    static void Send(const QString& AClassName) {
        std::lock_guard lock(Lock());
        Items().push_back(AClassName);
    }
    static std::vector<QString> Take() {
        std::lock_guard lock(Lock());
        return std::exchange(Items(), {});
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<QString>& Items() {
        static std::vector<QString> items;
        return items;
    }
};

} // namespace testsupport
