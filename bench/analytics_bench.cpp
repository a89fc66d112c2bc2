// The analytics cost on the caller's thread: building and serialising one event body, and one whole
// SendEvent (build, serialise, push onto the sender's queue). Goal: under 20 us per SendEvent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "zklib/analytics_google.h"
#include "zklib/analytics_google4.h"

namespace {

// The installer's settings, without a session: the sender drops the bodies without a request.
class TBenchTracker : public zk::TGoogleAnalyticTracker {
public:
    int Queued() const { return FSendThread->QueueSize(); }
    void WaitUntilDrained() const {
        while (Queued() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

protected:
    void LoadSettings() override {
        TGoogleAnalyticTracker::LoadSettings();
        FMeasurementID = QStringLiteral("G-TS4QM8K2VX");
        FApiSecret = QStringLiteral("Wq7tLzDkNe2sXa9HbMu4Pc");
        FClientID = QStringLiteral("5e4c7e4d3c0fb6a1a3b0e7e8eebb1b0b2e4d32cd4d5b5b19b8f2ed1e02f8c1a0");
        FAppID = QStringLiteral("tessaly");
        FAppName = QStringLiteral("Tessaly mini-installer");
        FAppVersion = QStringLiteral("1.0.0.1");
    }
};

void BM_BuildAndSerialise(benchmark::State& AState) {
    for (auto _ : AState) {
        zk::TGA4EventBuilder builder(
            QStringLiteral("5e4c7e4d3c0fb6a1a3b0e7e8eebb1b0b2e4d32cd4d5b5b19b8f2ed1e02f8c1a0"));
        builder.AddEvent(QStringLiteral("open"))
            .AddParam(QStringLiteral("source"), QStringLiteral("tessaly"))
            .AddParam(QStringLiteral("app_name"), QStringLiteral("Tessaly mini-installer"))
            .AddParam(QStringLiteral("version"), QStringLiteral("1.0.0.1"))
            .AddParam(QStringLiteral("platform"), QStringLiteral("windows"))
            .AddParam(QStringLiteral("category"), QStringLiteral("Tessaly mini-installer"))
            .AddParam(QStringLiteral("label"), QStringLiteral("Mini Installer"))
            .AddParam(QStringLiteral("value"), int32_t{1});
        std::string text = builder.ToJSONText();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildAndSerialise)->Unit(benchmark::kMicrosecond);

void BM_SendEvent(benchmark::State& AState) {
    auto tracker = zk::TGoogleAnalyticTracker::Create<TBenchTracker>();
    for (auto _ : AState) {
        tracker->SendEvent(QStringLiteral("Open"), QStringLiteral("Mini Installer"));
        // A real program sends a handful of events; a loop of them would fill the queue and then time the
        // sender instead. Let it catch up, off the clock, long before the queue is full.
        if (tracker->Queued() > 500) {
            AState.PauseTiming();
            tracker->WaitUntilDrained();
            AState.ResumeTiming();
        }
    }
    tracker->WaitUntilDrained();
}
BENCHMARK(BM_SendEvent)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
