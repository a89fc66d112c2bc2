#pragma once
// Zk.FMX.Analytics.Google: the usage-analytics tracker. It turns the program's events into Google
// Analytics 4 requests (Measurement Protocol bodies to "/mp/collect", bodiless page views to
// "/g/collect" on the collection host) and hands them to its sender thread; nobody waits for the network.
//
// Failures: nothing raises to a caller for network trouble. With an empty measurement identifier every
// operation does nothing. Events are queued with an empty address (and dropped by the sender) until a
// "StartApp" or "CloseApp" event has opened the session.
// Threads: every Send* may be called from any thread at once. The settings are written before the first
// event (LoadSettings, SetClientID in the installer's class) and only read afterwards; the session fields
// (the event address, the page-view count) are guarded by a small lock of their own.
// Displays: the library's tracker knows no displays (0x0, none, no main window); a window layer
// overrides the three display functions.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QSize>
#include <QString>

#include "zklib/analytics_google4.h"
#include "zklib/logs.h"

namespace zk {

// The action of an event ("Open", "Click", "StartApp", ...).
using TGAEventAction = QString;

class TGoogleAnalyticTracker : public TLogHelpers<TGoogleAnalyticTracker> {
public:
    // Makes a tracker of class T (T's constructor arguments forwarded) and loads its settings through
    // T's LoadSettings: the two steps of the tracker's construction.
    template <class T, class... TArgs> static std::unique_ptr<T> Create(TArgs&&... AArgs) {
        std::unique_ptr<T> tracker(new T(std::forward<TArgs>(AArgs)...));
        // Through the base: a subclass may keep its override protected.
        static_cast<TGoogleAnalyticTracker*>(tracker.get())->LoadSettings();
        return tracker;
    }

    // Starts the sender thread (ARetryPause: its pause after a failed post). The settings stay empty
    // until LoadSettings, which Create calls.
    explicit TGoogleAnalyticTracker(int ARetryPause = TGA4_SendThread::DefaultRetryPause);
    // Shuts the sender down and waits for it (see TGA4_SendThread).
    virtual ~TGoogleAnalyticTracker();
    TGoogleAnalyticTracker(const TGoogleAnalyticTracker&) = delete;
    TGoogleAnalyticTracker& operator=(const TGoogleAnalyticTracker&) = delete;

    // Category FAppName, value 1.
    void SendEvent(const TGAEventAction& AAction, const QString& AEventLabel);
    // Value 1.
    void SendEvent(const TGAEventAction& AAction, const QString& AEventCategory, const QString& AEventLabel);
    // "value" as a JSON integer, resp. a JSON string. "StartApp" and "CloseApp" open the session first.
    void SendEvent(const TGAEventAction& AAction, const QString& AEventCategory, const QString& AEventLabel,
                   int32_t AValue);
    void SendEvent(const TGAEventAction& AAction, const QString& AEventCategory, const QString& AEventLabel,
                   const QString& AValue);
    void SendCountEvent(const QString& ACountName, int32_t AValue);
    void SendCountRangeEvent(const QString& ACountName, int32_t AValue);
    void SendAverageEvent(const QString& AValueName, int32_t AValue);
    void SendModuleInfo(const QString& AModuleName, const QString& AEventLabel);
    // Nothing when either text is empty.
    void SendExecute(const QString& AEventName, const QString& AEventLabel);
    void SendClick(const QString& AFormName, const QString& AButtonName);
    // The "exception" event; callers pass the error's class name.
    void SendException(const QString& AMessage);
    void SendCrash(const QString& AMessage);
    // A page view of AScreenName; nothing for an empty name.
    void SendScreen(const QString& AScreenName);

    // "0-100", "100-500", ... "100000-And_More".
    static QString CountRangeLabel(int32_t ACount);

    // The settings as loaded.
    const QString& MeasurementID() const { return FMeasurementID; }
    const QString& ClientID() const { return FClientID; }
    const QString& AppID() const { return FAppID; }
    const QString& AppName() const { return FAppName; }
    const QString& AppVersion() const { return FAppVersion; }
    const QString& LocaleCode() const { return FLocaleCode; }
    const QString& CollectionHost() const { return FCollectionHost; }
    // The Measurement Protocol address; empty until the session has been opened.
    QString EventUrl() const;
    // Page views built so far.
    int32_t SessionHitIdx() const;
    // Requests handed to the sender that it has not finished with yet (sent, given up or dropped): a
    // program that ends its process at once can give its last events a moment to leave. Any thread.
    int UnsentCount() const;
    // Waits until the sender has finished with everything queued so far, or AMaxMs have passed: the last
    // events of a normal end get their moment before the sender is stopped. True when nothing is left.
    bool DeliverQueued(int AMaxMs) const;

protected:
    // Fills the settings; a subclass runs the inherited steps first, then its own.
    virtual void LoadSettings();
    // The display facts of the window layer.
    virtual QSize PrimaryDisplaySize() const { return {0, 0}; }
    virtual int DisplayCount() const { return 0; }
    // The size of the display that shows the main window; none without a main window.
    virtual std::optional<QSize> MainWindowDisplaySize() const { return std::nullopt; }

    struct TNoSender {};
    // A tracker without a sender thread and without settings: it sends nothing.
    explicit TGoogleAnalyticTracker(TNoSender);

    bool CanSend(const TGAEventAction& AAction) const;
    // A body with one event named after AAction and the common parameters.
    std::unique_ptr<TGA4EventBuilder> NewEvent(const TGAEventAction& AAction) const;
    // Queues the serialised body to the event address; the builder is freed in every case.
    void SendPayload(std::unique_ptr<TGA4EventBuilder> ABuilder);
    // Builds the event address, queues the "Main" page view and the "app_info" event.
    void StartSession();
    // The address of the next page view (counts it).
    QString PageViewUrl(const QString& ATitle);
    QString PagePath(const QString& ATitle) const;

    QString FApiSecret;
    QString FMeasurementID;
    QString FClientID;
    QString FAppID;
    QString FAppName;
    QString FAppVersion;
    QString FLocaleCode;
    bool FSendStatistic = true;
    std::unique_ptr<TGA4_SendThread> FSendThread;
    QString FSessionId;
    QString FUtmSource;
    QString FUtmMedium;
    // Scheme and host of both collection endpoints (a build setting), e.g.
    // "https://www.google-analytics.com".
    QString FCollectionHost;

private:
    template <class TValue>
    void SendValueEvent(const TGAEventAction& AAction, const QString& AEventCategory,
                        const QString& AEventLabel, const TValue& AValue);
    void SendExceptionEvent(const QString& AMessage, bool AFatal);
    void Queue(const QString& AUrl, const QString& APayload);

    std::atomic<int> FQueuedItems{0};
    mutable std::mutex FSessionLock; // FEventUrl, FSessionHitIdx
    QString FEventUrl;
    int32_t FSessionHitIdx = 0;
};

// The class that AnalyticsTracker instantiates: a function that makes (and loads) the tracker.
using TGoogleAnalyticTrackerClass = std::function<std::unique_ptr<TGoogleAnalyticTracker>()>;

// Records the tracker class; the installer registers its own at start-up. Main thread, before first use.
void SetAnalyticsTrackerClass(TGoogleAnalyticTrackerClass AClass);
template <class T> void SetAnalyticsTrackerClass() {
    SetAnalyticsTrackerClass(
        [] { return std::unique_ptr<TGoogleAnalyticTracker>(TGoogleAnalyticTracker::Create<T>()); });
}
// The one tracker, created on first use from the registered class (the library's own tracker, which
// sends nothing, when none is registered). The first call is made on the main thread; no lock is taken.
// Freed by FreeAnalyticsTracker or at process end; after that it is a silent tracker with no sender
// thread, so a late caller at shut-down neither crashes nor starts a thread.
TGoogleAnalyticTracker* AnalyticsTracker();
// Shut-down: frees the tracker (its sender is shut down and waited for). The class stays.
void FreeAnalyticsTracker();
// How long a normal end lets the queued events ("Close" among them) leave before the sender is stopped.
constexpr int LastEventsDeliveryMs = 2000;
// Start-up (and tests): frees any tracker and lets the next AnalyticsTracker() make a new one.
void ResetAnalyticsTracker();

} // namespace zk
