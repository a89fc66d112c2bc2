#pragma once
// For the start-up benchmark: at the first paint of a top-level window, prints on standard output one
// line of monotonic clock readings in ns, the marks set before (TFirstPaint::Mark) and then the paint,
// and ends the process at once (the shut-down is not what is measured). The marks split the start-up
// into phases: the loading of the program and its libraries up to main, the application object, the
// rest up to the paint.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

class TFirstPaint : public QObject {
public:
    static long long NowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    }
    static void Mark() { Marks().push_back(NowNs()); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint && AWatched->isWidgetType() &&
            static_cast<QWidget*>(AWatched)->isWindow()) {
            // Queued: the paint and the flush to the screen finish first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    const long long painted = NowNs();
                    for (const long long mark : Marks())
                        std::printf("%lld ", mark);
                    std::printf("%lld\n", painted);
                    std::fflush(stdout);
                    _exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    static std::vector<long long>& Marks() {
        static std::vector<long long> marks;
        return marks;
    }
};
