#include "zklib/retry_backoff.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace zk {

double SystemUniform() {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::lock_guard guard(lock);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

TRetryBackoff::TRetryBackoff(int64_t AUnitMs, TUniformSource ASource)
    : FUnitMs(std::max<int64_t>(AUnitMs, 0)) {
    SetUniformSource(std::move(ASource));
}

TRetryBackoff::TBounds TRetryBackoff::Bounds(int AFailures, int64_t AUnitMs) {
    // 2^k, stopped at the cap before it can overflow.
    int64_t units = 2;
    for (int k = 1; k < AFailures && units < CapUnits; ++k)
        units *= 2;
    units = std::min(units, CapUnits);
    const int64_t unit = std::max<int64_t>(AUnitMs, 0);
    return {units / 2 * unit, units * unit};
}

int64_t TRetryBackoff::NextPause() {
    return NextPause(std::nullopt);
}

int64_t TRetryBackoff::NextPause(std::optional<int64_t> AUntilCountEndMs) {
    if (FFailures < std::numeric_limits<int>::max())
        ++FFailures;
    const TBounds bounds = Bounds(FFailures, FUnitMs);
    double u = FSource();
    u = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
    const int64_t pause =
        bounds.Shortest + std::llround(u * static_cast<double>(bounds.Longest - bounds.Shortest));
    const int64_t unit = std::max<int64_t>(FUnitMs, 1);
    if (!AUntilCountEndMs || pause <= *AUntilCountEndMs - unit || FFailures >= MaxAttemptsInCount)
        return pause;
    // One to two units before the end, where the same draw puts it: installers whose counts end together
    // (an outage that cut them all off at once) do not all come back at one instant.
    const int64_t last = *AUntilCountEndMs - unit - std::llround(u * static_cast<double>(unit));
    return last >= unit ? last : pause;
}

void TRetryBackoff::SetUnitMs(int64_t AUnitMs) {
    FUnitMs = std::max<int64_t>(AUnitMs, 0);
}

void TRetryBackoff::SetUniformSource(TUniformSource ASource) {
    FSource = ASource ? std::move(ASource) : TUniformSource(&SystemUniform);
}

std::optional<int64_t> TSharedDeadline::MsFromNow() const {
    const TClock::rep at = FAt.load();
    if (at == None)
        return std::nullopt;
    const TClock::duration left = TClock::time_point(TClock::duration(at)) - TClock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
}

} // namespace zk
