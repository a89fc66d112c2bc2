#pragma once
// For the start-up benchmark: at the first paint of a top-level window, prints the monotonic clock in
// ns on standard output and ends the process at once (the shut-down is not what is measured).
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

class TFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint && AWatched->isWidgetType() &&
            static_cast<QWidget*>(AWatched)->isWindow()) {
            // Queued: the paint and the flush to the screen finish first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    std::fflush(stdout);
                    _exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
