// The vendor's load in an outage, in virtual time (no sockets): N installers arrive spread over the
// first seconds of an outage of T seconds and retry their request, with the old fixed pause (250 ms
// after each failed attempt) and with the backoff (zk::TRetryBackoff, the very object the request and
// download workers use, fed by a seeded generator): once with its pauses as drawn, and once as the
// workers use it, a pause that would outlast the count ending 0.5 to 1 s before the count's end for one
// last attempt, while fewer than 10 were made.
//
// Each installer does what the requester does: its first attempt at its arrival; an attempt that
// starts while the vendor is down fails after --attempt-ms (a refused connection plus the round
// trip); one that starts at or after T is answered. The first failure starts the count of --count
// seconds; its last tick, count + 1 s after that failure, stops the worker: the installer shows its
// warning and sends nothing more (what the user does next is not modelled). So in an outage longer
// than about count + arrival seconds nobody is left to reach the vendor when it is back.
//
// Prints one Markdown table: requests per installer, peak and mean requests per second at the
// vendor while it is down (1-second bins), the peak in the first 10 s after it is back, and each
// installer's delay from the vendor's return to its first answered attempt.
//
// Usage: vendor_load_sim [--installers=10000] [--outage=30,300] [--arrival=5] [--attempt-ms=10]
//                        [--count=30] [--seed=1]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zklib/retry_backoff.h"

namespace {

struct TOptions {
    int Installers = 10000;
    std::vector<double> Outages{30, 300};
    double ArrivalSeconds = 5;
    int64_t AttemptMs = 10;
    int Count = 30;
    uint64_t Seed = 1;
};

struct TResult {
    std::vector<int> Attempts;         // per installer, answered attempt included
    std::vector<int64_t> Delays;       // ms from the vendor's return to the answered attempt
    std::vector<int64_t> FailedStarts; // ms: every attempt that met the vendor down
    std::vector<int64_t> BackStarts;   // ms: every attempt after the vendor was back
};

// The pause after an installer's next failure, given the time left until its count ends.
using TSchedule = std::function<int64_t(int64_t AUntilCountEndMs)>;

// One schedule's run: AMakeSchedule makes each installer's schedule.
TResult Simulate(const TOptions& AOptions, int64_t AOutageMs, std::mt19937_64& AGenerator,
                 const std::function<TSchedule()>& AMakeSchedule) {
    std::uniform_int_distribution<int64_t> arrival(0, static_cast<int64_t>(AOptions.ArrivalSeconds * 1000));
    TResult result;
    for (int i = 0; i < AOptions.Installers; ++i) {
        const TSchedule nextPause = AMakeSchedule();
        int64_t start = arrival(AGenerator);
        const int64_t stoppedAt = start + AOptions.AttemptMs + (AOptions.Count + 1) * 1000;
        int attempts = 0;
        while (start < stoppedAt) {
            ++attempts;
            if (start >= AOutageMs) {
                result.BackStarts.push_back(start);
                result.Delays.push_back(start - AOutageMs);
                break;
            }
            result.FailedStarts.push_back(start);
            const int64_t failedAt = start + AOptions.AttemptMs;
            start = failedAt + nextPause(stoppedAt - failedAt);
        }
        result.Attempts.push_back(attempts);
    }
    return result;
}

int64_t Percentile(std::vector<int64_t> AValues, double AShare) {
    std::sort(AValues.begin(), AValues.end());
    const size_t index =
        std::min(AValues.size() - 1, static_cast<size_t>(AShare * (AValues.size() - 1) + 0.5));
    return AValues[index];
}

// The largest count of starts in one second [AFrom + n, AFrom + n + 1) below ATo.
int PeakPerSecond(const std::vector<int64_t>& AStarts, int64_t AFrom, int64_t ATo) {
    std::vector<int> bins(static_cast<size_t>(std::max<int64_t>((ATo - AFrom + 999) / 1000, 1)), 0);
    for (const int64_t s : AStarts)
        if (s >= AFrom && s < ATo)
            ++bins[static_cast<size_t>((s - AFrom) / 1000)];
    return *std::max_element(bins.begin(), bins.end());
}

std::string Seconds(int64_t AMs) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", AMs / 1000.0);
    return text;
}

void PrintRow(const char* ASchedule, double AOutage, const TResult& AResult) {
    const double installers = static_cast<double>(AResult.Attempts.size());
    double sum = 0;
    for (const int a : AResult.Attempts)
        sum += a;
    const int most = *std::max_element(AResult.Attempts.begin(), AResult.Attempts.end());
    const int64_t outageMs = static_cast<int64_t>(AOutage * 1000);
    const int64_t lastFailed = AResult.FailedStarts.empty() ? 1
                                                            : *std::max_element(AResult.FailedStarts.begin(),
                                                                                AResult.FailedStarts.end());
    // Mean over the time the crowd is there: up to the last failed attempt (everybody has given up after
    // it in a long outage).
    const double meanRps =
        AResult.FailedStarts.size() / std::max(1.0, std::min<double>(lastFailed, outageMs) / 1000.0);
    std::string delays = "— (nobody left)";
    if (!AResult.Delays.empty())
        delays = Seconds(Percentile(AResult.Delays, 0.5)) + " / " +
                 Seconds(Percentile(AResult.Delays, 0.99)) + " / " +
                 Seconds(Percentile(AResult.Delays, 1.0)) + " s";
    std::printf("| %.0f s | %s | %.1f / %d | %d | %.0f | %d | %zu of %.0f | %s |\n", AOutage, ASchedule,
                sum / installers, most, PeakPerSecond(AResult.FailedStarts, 0, outageMs), meanRps,
                PeakPerSecond(AResult.BackStarts, outageMs, outageMs + 10000), AResult.Delays.size(),
                installers, delays.c_str());
    // A machine-readable line for bench/run.sh.
    std::fprintf(stderr,
                 "result schedule=%s outage_s=%.0f requests_per_installer=%.2f max_per_installer=%d\n",
                 ASchedule, AOutage, sum / installers, most);
}

bool Option(const std::string& AArgument, const char* AName, std::string& AValue) {
    const std::string prefix = std::string("--") + AName + "=";
    if (AArgument.rfind(prefix, 0) != 0)
        return false;
    AValue = AArgument.substr(prefix.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (Option(argument, "installers", value))
            options.Installers = std::max(1, std::atoi(value.c_str()));
        else if (Option(argument, "outage", value)) {
            options.Outages.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                options.Outages.push_back(std::atof(item.c_str()));
        } else if (Option(argument, "arrival", value))
            options.ArrivalSeconds = std::atof(value.c_str());
        else if (Option(argument, "attempt-ms", value))
            options.AttemptMs = std::atoll(value.c_str());
        else if (Option(argument, "count", value))
            options.Count = std::atoi(value.c_str());
        else if (Option(argument, "seed", value))
            options.Seed = std::strtoull(value.c_str(), nullptr, 10);
        else {
            std::fprintf(stderr, "usage: vendor_load_sim [--installers=N] [--outage=S[,S...]] [--arrival=S] "
                                 "[--attempt-ms=MS] [--count=S] [--seed=N]\n");
            return 2;
        }
    }

    std::printf("%d installers arriving over the first %.0f s of the outage; an attempt against the vendor "
                "that is down takes %lld ms; count of %d s; seed %llu.\n\n",
                options.Installers, options.ArrivalSeconds, static_cast<long long>(options.AttemptMs),
                options.Count, static_cast<unsigned long long>(options.Seed));
    std::printf("| Outage | Schedule | Requests per installer (mean / max) | Peak requests/s while down | "
                "Mean requests/s while down | Peak requests/s in the first 10 s back | Installers that reach "
                "the vendor back | Their delay after it is back (median / p99 / max) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const double outage : options.Outages) {
        const int64_t outageMs = static_cast<int64_t>(outage * 1000);
        std::mt19937_64 generator(options.Seed);
        const TResult fixed =
            Simulate(options, outageMs, generator, [] { return [](int64_t) { return int64_t{250}; }; });
        PrintRow("fixed 250 ms", outage, fixed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (const bool lastAttempt : {false, true}) {
            generator.seed(options.Seed);
            const TResult backoff = Simulate(options, outageMs, generator, [&] {
                auto backoff = std::make_shared<zk::TRetryBackoff>(zk::TRetryBackoff::DefaultUnitMs,
                                                                   [&] { return uniform(generator); });
                return [backoff, lastAttempt](int64_t AUntilCountEndMs) {
                    return lastAttempt ? backoff->NextPause(AUntilCountEndMs) : backoff->NextPause();
                };
            });
            PrintRow(lastAttempt ? "backoff, last attempt before the end" : "backoff, pauses as drawn",
                     outage, backoff);
        }
    }
    return 0;
}
