// TRetryBackoff: the bounds of each pause, the draws within them, the reset, and what the schedule
// gives in virtual time inside the workers' 30-second count: at most 10 attempts, and a server that is
// back reached within 8 s.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "zklib/retry_backoff.h"

using zk::TRetryBackoff;

namespace {

TRetryBackoff::TUniformSource Fixed(double AValue) {
    return [AValue] { return AValue; };
}

// The attempts of one worker in an outage that ends at ABackMs (never, when negative), each failing
// at once; the owner's count stops the worker 31 s after the first failure. Returns the start times of
// the attempts, the last one being the first after the server is back when it came back in time.
std::vector<int64_t> Attempts(TRetryBackoff ABackoff, int64_t ABackMs = -1) {
    constexpr int64_t KilledAtMs = 31000;
    std::vector<int64_t> starts;
    for (int64_t t = 0; t < KilledAtMs; t += ABackoff.NextPause()) {
        starts.push_back(t);
        if (ABackMs >= 0 && t >= ABackMs)
            break;
    }
    return starts;
}

} // namespace

TEST(RetryBackoffTest, BoundsDoubleFromHalfASecondToAtMostEightSeconds) {
    struct TCase {
        int Failures;
        int64_t Shortest, Longest;
    };
    const TCase cases[] = {
        {0, 500, 1000}, // counts as the first
        {1, 500, 1000},
        {2, 1000, 2000},
        {3, 2000, 4000},
        {4, 4000, 8000},
        {5, 4000, 8000},
        {64, 4000, 8000},
        {std::numeric_limits<int>::max(), 4000, 8000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Failures);
        EXPECT_EQ(TRetryBackoff::Bounds(c.Failures), (TRetryBackoff::TBounds{c.Shortest, c.Longest}));
    }
    // Another unit scales all of them.
    EXPECT_EQ(TRetryBackoff::Bounds(3, 10), (TRetryBackoff::TBounds{40, 80}));
    EXPECT_EQ(TRetryBackoff(10).LongestPauseMs(), 160);
}

TEST(RetryBackoffTest, EachPauseIsTheDrawWithinItsBounds) {
    struct TCase {
        double Draw;
        std::vector<int64_t> Pauses;
    };
    const TCase cases[] = {
        {0.0, {500, 1000, 2000, 4000, 4000, 4000}},
        {1.0, {1000, 2000, 4000, 8000, 8000, 8000}},
        {0.5, {750, 1500, 3000, 6000, 6000, 6000}},
        // A source that strays is held to the bounds.
        {-3.0, {500, 1000, 2000, 4000, 4000, 4000}},
        {7.0, {1000, 2000, 4000, 8000, 8000, 8000}},
        {std::nan(""), {500, 1000, 2000, 4000, 4000, 4000}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Draw);
        TRetryBackoff backoff(TRetryBackoff::DefaultUnitMs, Fixed(c.Draw));
        std::vector<int64_t> pauses;
        for (size_t i = 0; i < c.Pauses.size(); ++i)
            pauses.push_back(backoff.NextPause());
        EXPECT_EQ(pauses, c.Pauses);
        EXPECT_EQ(backoff.Failures(), static_cast<int>(c.Pauses.size()));
    }
}

TEST(RetryBackoffTest, ResetStartsTheScheduleAgain) {
    TRetryBackoff backoff(TRetryBackoff::DefaultUnitMs, Fixed(0.0));
    for (int i = 0; i < 5; ++i)
        backoff.NextPause();
    backoff.Reset();
    EXPECT_EQ(backoff.Failures(), 0);
    EXPECT_EQ(backoff.NextPause(), 500);
    EXPECT_EQ(backoff.NextPause(), 1000);
}

// The system's generator: every draw within [0, 1), and the pauses spread over their bounds.
TEST(RetryBackoffTest, TheDefaultSourceSpreadsThePauses) {
    std::set<int64_t> firstPauses;
    for (int i = 0; i < 200; ++i) {
        const double u = zk::SystemUniform();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        firstPauses.insert(TRetryBackoff().NextPause());
    }
    EXPECT_GE(*firstPauses.begin(), 500);
    EXPECT_LE(*firstPauses.rbegin(), 1000);
    EXPECT_GT(firstPauses.size(), 100u);
}

// In virtual time: an outage longer than the count. The shortest draws give exactly 10 attempts
// (0, 0.5, 1.5, 3.5, 7.5, 11.5, ... 27.5 s), the 11th would come at 31.5 s, after the count's end;
// random draws give between 5 and 10.
TEST(RetryBackoffTest, AtMostTenAttemptsInTheThirtySecondCount) {
    EXPECT_EQ(Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, Fixed(0.0))),
              (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500}));
    EXPECT_EQ(Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, Fixed(1.0))).size(), 6u);
    std::mt19937 generator(19);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int run = 0; run < 1000; ++run) {
        const size_t attempts =
            Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, [&] { return uniform(generator); })).size();
        ASSERT_LE(attempts, 10u);
        ASSERT_GE(attempts, 5u);
    }
}

// However long the outage has lasted, the first attempt after the server is back comes within 8 s.
TEST(RetryBackoffTest, AServerThatIsBackIsReachedWithinEightSeconds) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_int_distribution<int64_t> backAt(0, 30000);
    for (const double draw : {0.0, 1.0, -1.0}) {
        for (int run = 0; run < 1000; ++run) {
            const int64_t back = backAt(generator);
            TRetryBackoff backoff(
                TRetryBackoff::DefaultUnitMs,
                draw >= 0 ? Fixed(draw) : TRetryBackoff::TUniformSource([&] { return uniform(generator); }));
            const std::vector<int64_t> starts = Attempts(backoff, back);
            if (starts.back() < back)
                continue; // the count ended first
            ASSERT_LE(starts.back() - back, 8000) << "back at " << back << " ms, draw " << draw;
        }
    }
}
