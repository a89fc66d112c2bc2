// The program's start-up as its entry runs it, reporting the first paint (first_paint.h): the Windows
// program's side of the start-up benchmark, run under Wine by window_bench wine-start.
#include "app/qt_plugins.h"
#include "app/startup.h"
#include "first_paint.h"

int main(int argc, char** argv) {
    TFirstPaint::Mark();
    if (!app::RestrictQtPlugins(argc, argv))
        return 1;
    mi::TMIApplication application(argc, argv);
    TFirstPaint::Mark();
    TFirstPaint firstPaint;
    application.installEventFilter(&firstPaint);
    return app::RunApplication(application);
}
