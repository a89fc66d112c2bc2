#include "app/startup.h"

#include <algorithm>
#include <atomic>
#include <csignal>

#include <QApplication>
#include <QFont>
#include <QTimer>

#include "app/translations.h"
#include "build_settings.h"
#include "miniinstaller/adds_downloader.h"
#include "miniinstaller/command_line.h"
#include "miniinstaller/install_support.h"
#include "miniinstaller/fmx/google_analytics.h"
#include "miniinstaller/fmx/install_support.h"
#include "miniinstaller/log.h"
#include "platform/platform.h"
#include "zklib/analytics_google.h"
#include "zklib/classes.h"
#include "zklib/environment.h"
#include "zklib/fmx/controls.h"
#include "zklib/fmx/dialog_service.h"
#include "zklib/services.h"

namespace app {

namespace {

std::atomic<bool> TerminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnTerminationSignal(int) {
    TerminationRequested.store(true);
}

constexpr int TerminationCheckMs = 250;

} // namespace

void ScaleWindowForLargerText(double AFactor) {
    if (AFactor <= 1.0)
        return;
    bool ok = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    qputenv("QT_SCALE_FACTOR", QByteArray::number((ok && scale > 0 ? scale : 1.0) * AFactor));
}

void NormaliseFontForLargerText(double AFactor) {
    if (AFactor <= 1.0)
        return;
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() / AFactor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() / AFactor)));
    QApplication::setFont(font);
}

bool RefusedWithoutElevation() {
    if (mi::MayRunTheRoad())
        return false;
    const QString title = mi::TInstallerCommandLine().Title(QString::fromLatin1(ProductDisplayName));
    QGuiApplication::setApplicationDisplayName(title);
    zk::Log::w(QStringLiteral("Not elevated: the road runs only with administrator rights, so nothing is "
                              "done"));
    zk::TDialogServiceHelper::ShowWarning(mi::NotElevatedMessage(title));
    return true;
}

int RunApplication(mi::TMIApplication& AApplication, const std::function<void(TfmMain&)>& AWindowShown) {
    zk::InstallMainThreadDispatcher();
    std::signal(SIGTERM, OnTerminationSignal);
    std::signal(SIGINT, OnTerminationSignal);
#ifdef SIGXFSZ
    // A file-size limit must fail the write (EFBIG), which the download reports, instead of killing the
    // process with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

#if TESSALY_TEST_TIMINGS
    // Test builds: the end-to-end tests run as root and follow the pages that a user would open (in a
    // stand-in browser).
    if (qEnvironmentVariableIntValue("TESSALY_TEST_NOT_ELEVATED") == 1)
        platform::SetTreatAsElevated(false);
#endif
    NormaliseFontForLargerText(platform::TextScaleFactor());
    // Before any window or dialog: uic's forms take their texts when they are made.
    const QString language = InstallSystemTranslations();
    // The styled control, the style book and the labels need no registration: uic creates them by type.
    mi::InitializeGoogleAnalytics();
    mi::RegisterLoggingService();
    zk::Log::i(QStringLiteral("User interface language: ") +
               (language.isEmpty() ? QStringLiteral("en") : language));
    // Before anything of the road, the setup folders of earlier runs included.
    if (RefusedWithoutElevation()) {
        zk::FreeAnalyticsTracker();
        mi::UnregisterLoggingService();
        zk::TZkServices::Shutdown();
        return 1;
    }
    // A run that was killed left its setup folder behind.
    mi::RemoveStaleSetupFolders();
    // The cobranding object is made, and its block read, on first use (the window's logos).
    // Ad pictures are decoded by the ad workers, never on the window thread.
    mi::InstallAddPictureDecoder();
    mi::CreateAdsCache();
    zk::RegisterAppEnvironmentClass<TMIEnvironment>();
    zk::ApplyDefaultStyle();
    if (const QString adsUrl = QStringLiteral(TESSALY_ADS_URL); !adsUrl.isEmpty())
        mi::AdsCache()->DownloadAndCacheAds(adsUrl, TESSALY_ADS_COUNT);

    int result = 0;
    {
        auto window = mi::TfmBaseMainForm::Create<TfmMain>();
        QTimer terminationCheck;
        QObject::connect(&terminationCheck, &QTimer::timeout, window.get(), [&window] {
            if (TerminationRequested.load())
                window->CloseWithoutQuestion();
        });
        terminationCheck.start(TerminationCheckMs);
        window->show();
        if (AWindowShown)
            AWindowShown(*window);
        result = AApplication.exec();
        // From here a second request to end ends the process at once, should the shut-down hang.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        // The window goes first: its "Close" event still finds the tracker.
    }
    // The window is gone and nothing is asked of the user: the queued events get their moment to leave.
    zk::AnalyticsTracker()->DeliverQueued(zk::LastEventsDeliveryMs);

    // The ad workers are stopped and waited for; they log.
    mi::FreeAdsCache();
    // The cobranding object goes at process end.
    // The analytics sender is shut down and waited for; it logs.
    zk::FreeAnalyticsTracker();
    mi::UnregisterLoggingService();
    zk::TZkServices::Shutdown();
    // The environment goes at process end.
    return result;
}

} // namespace app
