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
    if (FFailures < std::numeric_limits<int>::max())
        ++FFailures;
    const TBounds bounds = Bounds(FFailures, FUnitMs);
    double u = FSource();
    u = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
    return bounds.Shortest + std::llround(u * static_cast<double>(bounds.Longest - bounds.Shortest));
}

void TRetryBackoff::SetUnitMs(int64_t AUnitMs) {
    FUnitMs = std::max<int64_t>(AUnitMs, 0);
}

void TRetryBackoff::SetUniformSource(TUniformSource ASource) {
    FSource = ASource ? std::move(ASource) : TUniformSource(&SystemUniform);
}

} // namespace zk
