#pragma once
// Zk.RetryBackoff: the pause before retrying after failures in a row, shared by the request and
// download workers and the vendor-load simulation.
//
// Equal jitter: after the k-th failure in a row the pause is a uniform draw from [b/2, b], where
// b = min(16, 2^k) units. With the unit of 500 ms: 0.5-1 s, 1-2 s, 2-4 s, then 4-8 s each time. Half of
// every pause is fixed, so that even the shortest draws give at most 10 attempts in 30 s (at 0, 0.5,
// 1.5, 3.5, 7.5, 11.5, ... 27.5 s); the random half keeps installers that wait on the same outage from
// coming back in step; no pause is longer than 8 s, so a server that is back is reached within 8 s.
// (Decorrelated jitter draws from [base, 3 x previous]: it may stay near its base and make about 60
// attempts in 30 s.)
//
// Inside the owner's count a pause drawn late may outlast the count, and a server back in its last
// seconds would never be tried: NextPause(AUntilCountEndMs) ends such a pause one to two units before
// the count's end instead, for one last attempt, unless MaxAttemptsInCount attempts were already made.
//
// Not thread-safe: one object belongs to one worker. The default uniform source is the process's one
// generator, seeded once from the system (std::random_device) and shared under a lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace zk {

class TRetryBackoff {
public:
    // A draw from [0, 1]; values outside are clamped.
    using TUniformSource = std::function<double()>;

    static constexpr int64_t DefaultUnitMs = 500;
    // b never grows past this many units (8 s with the default unit).
    static constexpr int64_t CapUnits = 16;
    // No pause is shortened for a last attempt once this many attempts were made in the count.
    static constexpr int MaxAttemptsInCount = 10;

    struct TBounds {
        int64_t Shortest; // ms
        int64_t Longest;  // ms
        friend bool operator==(const TBounds&, const TBounds&) = default;
    };

    // AUnitMs below 0 gives 0 (no pause); no source gives the process's generator.
    explicit TRetryBackoff(int64_t AUnitMs = DefaultUnitMs, TUniformSource ASource = {});

    // The range of the pause after the AFailures-th failure in a row (AFailures >= 1; less counts as 1).
    static TBounds Bounds(int AFailures, int64_t AUnitMs = DefaultUnitMs);

    // Counts one more failure in a row and returns the pause to wait before the next attempt, in ms.
    int64_t NextPause();
    // The same inside the owner's count, AUntilCountEndMs being the time left until the count ends (none:
    // no count runs). A pause that would leave the next attempt less than one unit before the end (or
    // none at all) ends instead one to two units before the end, where the same draw puts it, when
    // fewer than MaxAttemptsInCount attempts (the failures since the reset) were made and that leaves at
    // least one unit of pause (no two attempts come closer than the shortest pause). One draw either way.
    int64_t NextPause(std::optional<int64_t> AUntilCountEndMs);
    // After an attempt that worked (a reply, or data arriving): the next failure is the first again.
    void Reset() { FFailures = 0; }

    int Failures() const { return FFailures; }
    int64_t UnitMs() const { return FUnitMs; }
    void SetUnitMs(int64_t AUnitMs);
    void SetUniformSource(TUniformSource ASource);
    int64_t LongestPauseMs() const { return CapUnits * FUnitMs; }

private:
    int64_t FUnitMs;
    TUniformSource FSource;
    int FFailures = 0;
};

// A moment handed from one thread to another: the owner of a count sets when the count ends, the
// worker reads it when it draws a pause. Thread-safe.
class TSharedDeadline {
public:
    using TClock = std::chrono::steady_clock;

    // None: no moment (no count runs).
    void Set(std::optional<TClock::time_point> AAt) {
        FAt.store(AAt ? AAt->time_since_epoch().count() : None);
    }
    // Milliseconds from now until the moment (negative once it has passed); none when there is none.
    std::optional<int64_t> MsFromNow() const;

private:
    static constexpr TClock::rep None = std::numeric_limits<TClock::rep>::min();
    std::atomic<TClock::rep> FAt{None};
};

// A draw from [0, 1) of the process's generator (seeded from std::random_device on first use).
// Thread-safe.
double SystemUniform();

} // namespace zk
