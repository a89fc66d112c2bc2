/*
 * Builds analytics requests from program events and queues them for a background sender. The
 * public Send functions pass through CanSend, then either a JSON body goes by NewEvent and
 * SendPayload to the event address, or PageViewUrl puts everything into the address and the body
 * stays empty; both ways end in Queue. StartSession has to run before bodies have an address to go
 * to. The second half keeps the one process-wide tracker in a slot, makes it on demand, and swaps
 * in a silent one after shut-down.
 */
#include "zklib/analytics_google.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QUrl>

#include "build_settings.h"
#include "zklib/redirector.h"
#include "zklib/sysutils.h"

namespace zk {

namespace {

const QString StartAppAction = QStringLiteral("StartApp");
const QString CloseAppAction = QStringLiteral("CloseApp");

QString SizeText(const QSize& ASize) {
    return SafeFormat(QStringLiteral("%dx%d"), {ASize.width(), ASize.height()});
}

} // namespace

TGoogleAnalyticTracker::TGoogleAnalyticTracker(int ARetryPause)
    : FSendThread(std::make_unique<TGA4_SendThread>(ARetryPause)) {}

// FSendThread stays null, so Queue drops what it is given and UnsentCount reports 0, which lets
// DeliverQueued return true at once.
TGoogleAnalyticTracker::TGoogleAnalyticTracker(TNoSender) {}

TGoogleAnalyticTracker::~TGoogleAnalyticTracker() {
    // Stops the sender while the other members still exist; in the implicit order, those declared
    // after FSendThread would be destroyed before it.
    FSendThread.reset();
}

// Leaves the measurement identifier empty, so CanSend refuses everything until a subclass fills it
// in after these steps.
void TGoogleAnalyticTracker::LoadSettings() {
    FApiSecret.clear();
    FMeasurementID.clear();
    FClientID.clear();
    FAppID.clear();
    FAppName = OwnExeFileName();
    FAppVersion = VersionToText(OwnFileVersion());
    FLocaleCode = UserLocaleName().toLower();
    FSendStatistic = true;
    FCollectionHost = QStringLiteral(TESSALY_GA4_HOST);
    // The endpoint paths start with a slash of their own: a host ending in "/" would otherwise
    // give "//mp/collect".
    while (FCollectionHost.endsWith(QLatin1Char('/')))
        FCollectionHost.chop(1);
}

QString TGoogleAnalyticTracker::EventUrl() const {
    // Returns a copy made under the lock, since StartSession may replace the string on another
    // thread.
    std::lock_guard lock(FSessionLock);
    return FEventUrl;
}

int32_t TGoogleAnalyticTracker::SessionHitIdx() const {
    std::lock_guard lock(FSessionLock);
    return FSessionHitIdx;
}

// "AppState" passes even with statistics switched off; an empty measurement identifier stops that
// action too.
bool TGoogleAnalyticTracker::CanSend(const TGAEventAction& AAction) const {
    return !FMeasurementID.isEmpty() && (AAction == QLatin1String("AppState") || FSendStatistic);
}

std::unique_ptr<TGA4EventBuilder> TGoogleAnalyticTracker::NewEvent(const TGAEventAction& AAction) const {
    auto builder = std::make_unique<TGA4EventBuilder>(FClientID);
    builder->AddEvent(ToEventName(AAction))
        .AddParam(QStringLiteral("source"), FAppID)
        .AddParam(QStringLiteral("app_name"), FAppName)
        .AddParam(QStringLiteral("version"), FAppVersion)
        .AddParam(QStringLiteral("platform"), QStringLiteral("windows"));
    return builder;
}

void TGoogleAnalyticTracker::SendPayload(std::unique_ptr<TGA4EventBuilder> ABuilder) {
    if (!ABuilder)
        return;
    const QString payload = QString::fromLatin1(ABuilder->ToJSONText());
    ABuilder.reset();
    // A blank body is not queued, because an empty payload is how page views are handed to Queue.
    if (TrimBlank(payload).isEmpty())
        return;
    Queue(EventUrl(), payload);
}

void TGoogleAnalyticTracker::Queue(const QString& AUrl, const QString& APayload) {
    if (!FSendThread)
        return;
    // Counted before the hand-over: if it were counted afterwards, a quick sender could finish the
    // request first and UnsentCount would be too low for a moment.
    ++FQueuedItems;
    FSendThread->AddEvent(AUrl, APayload);
}

// Polls the count every 10 ms. The count is tested before the deadline, so with AMaxMs 0 or
// negative an already empty queue still gives true, and a non-empty one gives false without
// sleeping. The steady clock keeps the wait independent of changes to the system time.
bool TGoogleAnalyticTracker::DeliverQueued(int AMaxMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(AMaxMs, 0));
    while (UnsentCount() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int TGoogleAnalyticTracker::UnsentCount() const {
    return FSendThread ? FQueuedItems.load() - FSendThread->ProcessedItems() : 0;
}

// Shared by the integer and text overloads of SendEvent; TValue decides how "value" is added. The
// event's own body is queued last, after whatever StartSession has queued.
template <class TValue>
void TGoogleAnalyticTracker::SendValueEvent(const TGAEventAction& AAction, const QString& AEventCategory,
                                            const QString& AEventLabel, const TValue& AValue) {
    if (!CanSend(AAction))
        return;
    std::unique_ptr<TGA4EventBuilder> builder = NewEvent(AAction);
    builder->AddParam(QStringLiteral("category"), AEventCategory)
        .AddParam(QStringLiteral("label"), AEventLabel)
        .AddParam(QStringLiteral("value"), AValue);
    // The session is opened before SendPayload reads the event address. For "StartApp" the queue
    // receives the "Main" page view, then "app_info", then one body holding both the start event
    // and "screen_view".
    if (AAction == StartAppAction) {
        StartSession();
        builder->AddEvent(QStringLiteral("screen_view"))
            .AddParam(QStringLiteral("screen_resolution"), SizeText(PrimaryDisplaySize()))
            .AddParam(QStringLiteral("Displays"), QString::number(DisplayCount()));
    } else if (AAction == CloseAppAction) {
        StartSession();
    }
    SendPayload(std::move(builder));
}

void TGoogleAnalyticTracker::SendEvent(const TGAEventAction& AAction, const QString& AEventLabel) {
    SendEvent(AAction, FAppName, AEventLabel, int32_t{1});
}

void TGoogleAnalyticTracker::SendEvent(const TGAEventAction& AAction, const QString& AEventCategory,
                                       const QString& AEventLabel) {
    SendEvent(AAction, AEventCategory, AEventLabel, int32_t{1});
}

void TGoogleAnalyticTracker::SendEvent(const TGAEventAction& AAction, const QString& AEventCategory,
                                       const QString& AEventLabel, int32_t AValue) {
    SendValueEvent(AAction, AEventCategory, AEventLabel, AValue);
}

void TGoogleAnalyticTracker::SendEvent(const TGAEventAction& AAction, const QString& AEventCategory,
                                       const QString& AEventLabel, const QString& AValue) {
    SendValueEvent(AAction, AEventCategory, AEventLabel, AValue);
}

// The number travels as the label and the value is 1: a count of 7 is sent with label "7", value
// 1. SendCountRangeEvent does the same with a range label, while SendAverageEvent puts the number
// itself into the value.
void TGoogleAnalyticTracker::SendCountEvent(const QString& ACountName, int32_t AValue) {
    SendEvent(QStringLiteral("Count"), ACountName, QString::number(AValue), int32_t{1});
}

void TGoogleAnalyticTracker::SendCountRangeEvent(const QString& ACountName, int32_t AValue) {
    SendEvent(QStringLiteral("Count"), ACountName, CountRangeLabel(AValue), int32_t{1});
}

void TGoogleAnalyticTracker::SendAverageEvent(const QString& AValueName, int32_t AValue) {
    SendEvent(QStringLiteral("Average"), FAppName, AValueName, AValue);
}

void TGoogleAnalyticTracker::SendModuleInfo(const QString& AModuleName, const QString& AEventLabel) {
    SendEvent(QStringLiteral("Module"), AModuleName, AEventLabel, int32_t{1});
}

void TGoogleAnalyticTracker::SendExecute(const QString& AEventName, const QString& AEventLabel) {
    if (!AEventName.isEmpty() && !AEventLabel.isEmpty())
        SendEvent(QStringLiteral("Execute"), AEventName, AEventLabel, int32_t{1});
}

void TGoogleAnalyticTracker::SendClick(const QString& AFormName, const QString& AButtonName) {
    if (!AFormName.isEmpty() && !AButtonName.isEmpty())
        SendEvent(QStringLiteral("Click"), AFormName, AButtonName, int32_t{1});
}

// Handled errors and crashes share this path and differ in "is_fatal", which is sent as text
// rather than as a JSON boolean.
void TGoogleAnalyticTracker::SendExceptionEvent(const QString& AMessage, bool AFatal) {
    if (!CanSend(QStringLiteral("Exception")))
        return;
    std::unique_ptr<TGA4EventBuilder> builder = NewEvent(QStringLiteral("exception"));
    builder->AddParam(QStringLiteral("message"), AMessage)
        .AddParam(QStringLiteral("is_fatal"), AFatal ? QStringLiteral("true") : QStringLiteral("false"));
    SendPayload(std::move(builder));
}

void TGoogleAnalyticTracker::SendException(const QString& AMessage) {
    SendExceptionEvent(AMessage, false);
}

void TGoogleAnalyticTracker::SendCrash(const QString& AMessage) {
    SendExceptionEvent(AMessage, true);
}

void TGoogleAnalyticTracker::SendScreen(const QString& AScreenName) {
    // Both checks come before PageViewUrl, because building an address already uses up a hit
    // number.
    if (CanSend(QStringLiteral("Open")) && !AScreenName.isEmpty())
        Queue(PageViewUrl(AScreenName), QString());
}

// Runs for "CloseApp" as well as "StartApp". A repeat rebuilds the address from the settings and
// queues another "Main" page view, but the hit count carries on.
void TGoogleAnalyticTracker::StartSession() {
    const QString eventUrl =
        FCollectionHost + QStringLiteral("/mp/collect?") +
        SafeFormat(QStringLiteral("api_secret=%s&measurement_id=%s"), {FApiSecret, FMeasurementID});
    {
        // The lock must end with this block: PageViewUrl and SendPayload below take the same
        // non-recursive mutex and would deadlock.
        std::lock_guard lock(FSessionLock);
        FEventUrl = eventUrl;
    }
    Queue(PageViewUrl(QStringLiteral("Main")), QString());

    std::unique_ptr<TGA4EventBuilder> builder = NewEvent(QStringLiteral("app_info"));
    builder->AddParam(QStringLiteral("app_id"), FAppID)
        .AddParam(QStringLiteral("app_name"), FAppName)
        .AddParam(QStringLiteral("version"), FAppVersion);
    SendPayload(std::move(builder));
}

QString TGoogleAnalyticTracker::PageViewUrl(const QString& ATitle) {
    int32_t hit = 0;
    {
        std::lock_guard lock(FSessionLock);
        // The number is kept in a local, so concurrent callers each get their own and the rest of
        // the address is built without the lock. It stays used even if the address cannot be
        // built.
        hit = ++FSessionHitIdx;
    }
    const QString pagePath = PagePath(ATitle);

    TURI uri;
    try {
        uri = TURI::Parse(FCollectionHost + QStringLiteral("/g/collect"));
    } catch (const std::exception&) {
        // A malformed host setting: an empty address, which the sender drops.
        return {};
    }
    uri.Params.clear();
    AddQueryParam(uri, QStringLiteral("v"), QStringLiteral("2"));
    AddQueryParam(uri, QStringLiteral("tid"), FMeasurementID);
    AddQueryParam(uri, QStringLiteral("cid"), FClientID);
    AddQueryParam(uri, QStringLiteral("_s"), QString::number(hit));
    if (!TrimBlank(pagePath).isEmpty())
        AddQueryParam(uri, QStringLiteral("dl"), pagePath);
    AddQueryParam(uri, QStringLiteral("dt"), ATitle);
    AddQueryParam(uri, QStringLiteral("sid"), FSessionId);
    AddQueryParam(uri, QStringLiteral("sct"), QStringLiteral("1"));
    AddQueryParam(uri, QStringLiteral("seg"), QStringLiteral("1"));
    AddQueryParam(uri, QStringLiteral("en"), QStringLiteral("page_view"));
    // Without a main window the parameter is left out rather than sent as 0x0.
    if (const std::optional<QSize> size = MainWindowDisplaySize())
        AddQueryParam(uri, QStringLiteral("sr"), SizeText(*size));
    if (!FLocaleCode.isEmpty())
        AddQueryParam(uri, QStringLiteral("ul"), FLocaleCode);
    // Tested on the local number, so a single page view carries this mark even when several
    // threads start together.
    if (hit == 1)
        AddQueryParam(uri, QStringLiteral("_ss"), QStringLiteral("1"));
    return uri.ToString();
}

// Gives an empty path unless both the source and the medium are set; PageViewUrl then omits "dl".
// The whole path is percent-encoded, separators included, so it begins with "%2Fqp_" and is plain
// ASCII, which fromLatin1 takes without loss.
QString TGoogleAnalyticTracker::PagePath(const QString& ATitle) const {
    if (TrimBlank(FUtmSource).isEmpty() || TrimBlank(FUtmMedium).isEmpty())
        return {};
    const QString path = SafeFormat(QStringLiteral("/qp_%s/?utm_source=%s&utm_medium=%s"),
                                    {ToEventName(ATitle), FUtmSource, FUtmMedium});
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

QString TGoogleAnalyticTracker::CountRangeLabel(int32_t ACount) {
    struct TRange {
        int32_t Below;
        const char* Label;
    };
    // Upper bounds are exclusive and must stay ascending, as the first match wins: 99 gives
    // "0-100", 100 gives "100-500", and 100000 falls through to the last label. Negative counts
    // land in "0-100".
    static constexpr TRange Ranges[] = {
        {100, "0-100"},         {500, "100-500"},       {1000, "500-1000"},
        {2000, "1000-2000"},    {5000, "2000-5000"},    {10000, "5000-10000"},
        {25000, "10000-25000"}, {50000, "25000-50000"}, {100000, "50000-100000"},
    };
    for (const TRange& range : Ranges)
        if (ACount < range.Below)
            return QString::fromLatin1(range.Label);
    return QStringLiteral("100000-And_More");
}

// ---- The process-wide tracker ---------------------------------------------------------------------------

namespace {

struct TTrackerSlot {
    TGoogleAnalyticTrackerClass Class;
    std::unique_ptr<TGoogleAnalyticTracker> Tracker;
    // Set once the program's tracker has been freed at shut-down.
    std::atomic<bool> Freed{false};
    // Outlives a reset, so making a new tracker does not register the exit hook again.
    bool ExitHookSet = false;
};

// Never destroyed itself: the tracker is freed by an exit hook registered after it was made, so it goes
// before the library state that its sender thread still uses.
TTrackerSlot& Slot() {
    static TTrackerSlot* slot = new TTrackerSlot;
    return *slot;
}

// Skips LoadSettings, so its measurement identifier stays empty and CanSend refuses; with no
// sender thread, Queue would drop a request anyway.
class TSilentTracker final : public TGoogleAnalyticTracker {
public:
    TSilentTracker() : TGoogleAnalyticTracker(TNoSender{}) {}
};

TGoogleAnalyticTracker* SilentTracker() {
    // Never deleted, so the pointer stays valid for callers that run late in process exit.
    static TSilentTracker* tracker = new TSilentTracker;
    return tracker;
}

} // namespace

// Affects the next tracker to be made; one that already exists stays in use until it is reset.
void SetAnalyticsTrackerClass(TGoogleAnalyticTrackerClass AClass) {
    Slot().Class = std::move(AClass);
}

TGoogleAnalyticTracker* AnalyticsTracker() {
    TTrackerSlot& slot = Slot();
    if (slot.Freed.load())
        return SilentTracker();
    if (!slot.Tracker) {
        if (slot.Class)
            slot.Tracker = slot.Class();
        // Also covers a registered function that returns null, so callers always get a tracker.
        if (!slot.Tracker)
            slot.Tracker = TGoogleAnalyticTracker::Create<TGoogleAnalyticTracker>();
        if (!slot.ExitHookSet) {
            slot.ExitHookSet = true;
            std::atexit(&FreeAnalyticsTracker);
        }
    }
    return slot.Tracker.get();
}

void FreeAnalyticsTracker() {
    // Closed first: nothing reaches, or makes anew, a tracker while it is being destroyed.
    Slot().Freed.store(true);
    // Moved out first, so the slot is already empty while the destructor waits for the sender. A
    // second call, such as the exit hook after an explicit free, finds nothing to do.
    std::unique_ptr<TGoogleAnalyticTracker> tracker = std::move(Slot().Tracker);
    tracker.reset();
}

void ResetAnalyticsTracker() {
    FreeAnalyticsTracker();
    // Reopened after the old tracker is gone; until then AnalyticsTracker hands out the silent
    // one.
    Slot().Freed.store(false);
}

} // namespace zk
