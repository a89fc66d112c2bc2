// TRetryBackoff: the bounds of each pause, the draws within them, the reset, the last attempt before
// the count's end, and what the schedule gives in virtual time inside the workers' 30-second count: at
// most 10 attempts, and a server that is back reached within 8 s, also in the count's last seconds.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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
// at once; the owner's count stops the worker 31 s after the first failure, and the worker knows when
// (AKnowsTheEnd false: as before it did). Returns the start times of the attempts, the last one being
// the first after the server is back when it came back in time.
std::vector<int64_t> Attempts(TRetryBackoff ABackoff, int64_t ABackMs = -1, bool AKnowsTheEnd = true) {
    constexpr int64_t KilledAtMs = 31000;
    std::vector<int64_t> starts;
    for (int64_t t = 0; t < KilledAtMs;
         t += AKnowsTheEnd ? ABackoff.NextPause(KilledAtMs - t) : ABackoff.NextPause()) {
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

// Inside a count, a pause that would leave the next attempt less than one unit (500 ms) before the
// count's end ends instead one to two units before it, placed by the draw; not after the 10th attempt,
// nor when that would leave less than a unit of pause.
TEST(RetryBackoffTest, APauseThatWouldOutlastTheCountEndsBeforeItsEnd) {
    struct TCase {
        const char* Name;
        int FailuresBefore;
        double Draw;
        std::optional<int64_t> UntilEnd;
        int64_t Pause;
    };
    const TCase cases[] = {
        {"no count", 4, 1.0, std::nullopt, 8000},
        {"fits", 4, 0.0, 4500, 4000},
        {"fits with the longest draw", 4, 1.0, 8500, 8000},
        {"would start in the last unit", 4, 0.0, 4400, 3900},
        {"would come after the end", 4, 0.0, 3000, 2500},
        {"the longest draw: two units before the end", 4, 1.0, 5000, 4000},
        {"the middle draw", 4, 0.5, 5000, 4250},
        {"after the 9th attempt", 8, 0.0, 3000, 2500},
        {"after the 10th attempt: as drawn", 9, 0.0, 3000, 4000},
        {"past the 10th: as drawn", 20, 1.0, 5000, 8000},
        {"less than a unit of pause left: as drawn", 4, 0.0, 900, 4000},
        {"exactly one unit of pause left", 4, 0.0, 1000, 500},
        {"the end has passed: as drawn", 4, 0.0, -200, 4000},
        {"first failure, end far away", 0, 1.0, 31000, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRetryBackoff backoff(TRetryBackoff::DefaultUnitMs, Fixed(c.Draw));
        for (int i = 0; i < c.FailuresBefore; ++i)
            backoff.NextPause();
        EXPECT_EQ(backoff.NextPause(c.UntilEnd), c.Pause);
        EXPECT_EQ(backoff.Failures(), c.FailuresBefore + 1);
    }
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
// (0, 0.5, 1.5, 3.5, 7.5, 11.5, ... 27.5 s): the 11th would come at 31.5 s, after the count's end, and
// is not moved before it, since 10 were made. The longest give 7, the 7th moved from 31 s (when the
// count ends) to 30 s. Random draws give 7 to 10, the last at 29.5 s or later unless 10 came first.
TEST(RetryBackoffTest, AtMostTenAttemptsInTheThirtySecondCount) {
    EXPECT_EQ(Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, Fixed(0.0))),
              (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500}));
    EXPECT_EQ(Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, Fixed(1.0))),
              (std::vector<int64_t>{0, 1000, 3000, 7000, 15000, 23000, 30000}));
    EXPECT_EQ(Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, Fixed(1.0)), -1, false).size(), 6u);
    std::mt19937 generator(19);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int run = 0; run < 1000; ++run) {
        const std::vector<int64_t> starts =
            Attempts(TRetryBackoff(TRetryBackoff::DefaultUnitMs, [&] { return uniform(generator); }));
        ASSERT_LE(starts.size(), 10u);
        ASSERT_GE(starts.size(), 7u);
        ASSERT_TRUE(starts.size() == 10 || starts.back() >= 29500) << "last attempt at " << starts.back();
    }
}

// However long the outage has lasted, the first attempt after the server is back comes within 8 s; and
// a server back 1.5 s or more before the count's end is reached within the count, unless 10 attempts
// came first (the shortest draws make them by 27.5 s).
TEST(RetryBackoffTest, AServerThatIsBackIsReachedWithinEightSeconds) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_int_distribution<int64_t> backAt(0, 29500);
    for (const double draw : {0.0, 1.0, 0.5, -1.0}) {
        for (int run = 0; run < 2000; ++run) {
            const int64_t back = run == 0 ? 29500 : backAt(generator);
            TRetryBackoff backoff(
                TRetryBackoff::DefaultUnitMs,
                draw >= 0 ? Fixed(draw) : TRetryBackoff::TUniformSource([&] { return uniform(generator); }));
            const std::vector<int64_t> starts = Attempts(backoff, back);
            if (starts.back() < back) {
                ASSERT_EQ(starts.size(), 10u) << "back at " << back << " ms, draw " << draw;
                continue;
            }
            ASSERT_LE(starts.back() - back, 8000) << "back at " << back << " ms, draw " << draw;
        }
    }
}
