// The program's entry.

#include "app/qt_plugins.h"
#include "app/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // Before the application object: it loads the platform plugin.
    if (!app::RestrictQtPlugins(argc, argv))
        return 1;
    app::ScaleWindowForLargerText(platform::TextScaleFactor());
    mi::TMIApplication application(argc, argv);
    return app::RunApplication(application);
}
