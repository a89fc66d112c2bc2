// The yardstick of the window's start-up: the least a Qt widget program does to show a window of the
// wizard's size. Run by window_bench start.
#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    TFirstPaint::Mark();
    QApplication application(argc, argv);
    TFirstPaint::Mark();
    TFirstPaint firstPaint;
    application.installEventFilter(&firstPaint);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.setFixedSize(640, 468);
    window.show();
    return application.exec();
}
