// The program's entry: start-up in dependency order, the mode from the command line, shutdown in
// reverse order. Until the wizard window exists the decided mode is reported on standard output.

#include <cstdio>

#include <QTextStream>

#include "app/main.h"
#include "miniinstaller/command_line.h"
#include "miniinstaller/fmx/exception_hook.h"
#include "miniinstaller/fmx/google_analytics.h"
#include "miniinstaller/log.h"
#include "zklib/analytics_google.h"
#include "zklib/classes.h"
#include "zklib/environment.h"
#include "zklib/services.h"

int main(int argc, char** argv) {
    mi::TMIApplication application(argc, argv);
    zk::InstallMainThreadDispatcher();

    // The styled control, the style book and the label classes are registered here for form loading.
    mi::InitializeGoogleAnalytics();
    mi::RegisterLoggingService();
    // The cobranding object is created on first use (InstallerCobranding).
    // The online-ads cache is created here.
    zk::RegisterAppEnvironmentClass<app::TMIEnvironment>();

    // The window's creation handler takes this over.
    const auto commandLine = mi::TInstallerCommandLine::Parse(mi::TMIApplication::arguments());
    QTextStream out(stdout);
    for (const QString& line : mi::LogLines())
        out << line << '\n';
    out << "Mode: " << (commandLine.UpdateMode ? "update" : "normal") << '\n'
        << "Title: " << commandLine.Title(QString::fromUtf8(app::ProductDisplayName)) << '\n'
        << "Link: " << commandLine.DownloadLink << '\n'
        << "Version: " << commandLine.VersionText << '\n'
        << "Window: " << commandLine.WindowHandle << '\n';
    out.flush();

    // The online-ads cache is freed here; the cobranding object goes at process end.
    mi::UnregisterLoggingService();
    zk::TZkServices::Shutdown();
    zk::FreeAnalyticsTracker();
    // The environment goes at process end.
    return 0;
}
