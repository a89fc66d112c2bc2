// Downloads one large file with TDownloader and with the curl command line, alternating in one run,
// then prints the medians of their throughputs, the ratio of their total times (ours / curl) and this
// process's peak resident memory. Goals: ratio >= 1.0, peak RSS < 64 MiB (the file is streamed to disk,
// never held in memory).
//
// Usage: downloader_bench [--size_mib=1024] [--rounds=4] [--url=URL] [benchmark flags]
// Without --url the file comes from a server in this process (cpp-httplib, 127.0.0.1); with it, from
// that address (bench/run.sh points it at nginx on 127.0.0.1), which must serve --size_mib MiB to a
// POST, and the peak memory is then the downloader's alone. Both clients send the same request (a POST
// of an empty form) and write to a file in the same folder. The last line, "result ...", is for scripts.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QString>

#include "local_server.h"
#include "miniinstaller/downloader.h"
#include "platform/platform.h"
#include "zklib/classes.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t BlockSize = 1 << 20;

uint64_t GSize = uint64_t(1024) << 20;
int GRounds = 4;
std::string GUrl;
fs::path GFolder;

// Seconds of each round's download, per client; a round that failed adds nothing.
std::vector<double> GOurs, GCurl;
bool GFailed = false;

// Serves GSize bytes for GET and POST of "/file", from one block reused over and over.
class TFileServer {
public:
    TFileServer() : FBlock(MakeBlock()), FServer([this](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content_provider(GSize, "application/octet-stream",
                                       [this](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                           const size_t n = std::min(ALength, BlockSize);
                                           return ASink.write(FBlock.data() + AOffset % BlockSize, n);
                                       });
    }) {}
    std::string Url() const { return FServer.Url(); }

private:
    static std::string MakeBlock() {
        std::string block(2 * BlockSize, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>('a' + i % 26);
        return block;
    }
    std::string FBlock;
    TLocalFileServer FServer;
};

double Seconds(std::chrono::steady_clock::duration ADuration) {
    return std::chrono::duration<double>(ADuration).count();
}

// Checks the downloaded file and removes it; false with a message on a wrong size.
bool CheckAndRemove(benchmark::State& AState, const fs::path& AFile) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(AFile, ec);
    fs::remove(AFile, ec);
    if (size != GSize) {
        AState.SkipWithError("the downloaded file has the wrong size");
        return false;
    }
    return true;
}

void BM_TDownloader(benchmark::State& AState, bool ACounted) {
    const fs::path file = GFolder / "ours.bin";
    for (auto _ : AState) {
        QString error;
        mi::TDownloader downloader(QString::fromStdString(GUrl), QString::fromStdString(file.string()));
        downloader.SetRetryTimeout(30).SetErrorStr(&error);
        const auto start = std::chrono::steady_clock::now();
        downloader.StartDownload();
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        AState.SetIterationTime(seconds);
        if (!error.isEmpty()) {
            AState.SkipWithError(error.toStdString().c_str());
            GFailed = true;
            break;
        }
        if (!CheckAndRemove(AState, file)) {
            GFailed = true;
            break;
        }
        if (ACounted)
            GOurs.push_back(seconds);
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * GSize));
}

void BM_CurlCommandLine(benchmark::State& AState, bool ACounted) {
    const fs::path file = GFolder / "curl.bin";
    const std::string commandLine = "curl -sS -o \"" + file.string() + "\" --data \"\" \"" + GUrl + "\"";
    for (auto _ : AState) {
        uint32_t exitCode = 1;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool ran = platform::RunAndWait(commandLine, &exitCode, &error);
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        AState.SetIterationTime(seconds);
        if (!ran || exitCode != 0) {
            AState.SkipWithError(("curl failed: " + error).c_str());
            GFailed = true;
            break;
        }
        if (!CheckAndRemove(AState, file)) {
            GFailed = true;
            break;
        }
        if (ACounted)
            GCurl.push_back(seconds);
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * GSize));
}

// Takes our own flags out of argv before Google Benchmark sees them.
void ParseOwnFlags(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--size_mib=", 0) == 0)
            GSize = std::strtoull(arg.c_str() + 11, nullptr, 10) << 20;
        else if (arg.rfind("--rounds=", 0) == 0)
            GRounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.rfind("--url=", 0) == 0)
            GUrl = arg.substr(6);
        else
            argv[out++] = argv[i];
    }
    argc = out;
}

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // KiB on Linux
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n == 0 ? 0 : n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

double MiBPerSecond(double ASeconds) {
    return ASeconds > 0 ? double(GSize) / ASeconds / (1 << 20) : 0;
}

} // namespace

int main(int argc, char** argv) {
    ParseOwnFlags(argc, argv);
    QCoreApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();

    GFolder = fs::temp_directory_path() /
              ("tessaly-downloader-bench-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(GFolder);
    std::optional<TFileServer> server;
    if (GUrl.empty()) {
        server.emplace();
        GUrl = server->Url();
    }

    // Alternate the two clients so that a change in the machine's load hits both alike, and which of them
    // goes first from round to round: TDownloader runs slower right after a download of curl's (README).
    // Round 0 warms the caches (the served file, the programs) and is not counted.
    for (int round = 0; round <= GRounds; ++round) {
        const std::string suffix = round == 0 ? "/warm-up" : "/round:" + std::to_string(round);
        const auto add = [round, &suffix](const std::string& AName,
                                          void (*AFunction)(benchmark::State&, bool)) {
            benchmark::RegisterBenchmark((AName + suffix).c_str(), AFunction, round > 0)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        };
        if (round % 2 == 0) {
            add("curl_command_line", BM_CurlCommandLine);
            add("TDownloader", BM_TDownloader);
        } else {
            add("TDownloader", BM_TDownloader);
            add("curl_command_line", BM_CurlCommandLine);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ec;
    fs::remove_all(GFolder, ec);

    // The figure is the ratio of the total times, over rounds that give each client the first place
    // equally often; each order's median ratio shows how much going first is worth.
    std::vector<double> ratios[2];
    double oursTotal = 0, curlTotal = 0;
    for (size_t i = 0; i < std::min(GOurs.size(), GCurl.size()); ++i) {
        ratios[i % 2].push_back(GCurl[i] / GOurs[i]);
        oursTotal += GOurs[i];
        curlTotal += GCurl[i];
    }
    const double ours = MiBPerSecond(Median(GOurs)), curl = MiBPerSecond(Median(GCurl));
    const double ratio = oursTotal > 0 ? curlTotal / oursTotal : 0, peak = PeakRssMiB();
    std::printf("\nfile size: %llu MiB, rounds: %d, from %s\n", static_cast<unsigned long long>(GSize >> 20),
                GRounds, server ? "the server in this process" : GUrl.c_str());
    std::printf("throughput (medians): TDownloader %.1f MiB/s, curl command line %.1f MiB/s\n", ours, curl);
    std::printf("ratio (ours / curl) of the total times: %.3f (goal >= 1.0); medians of the rounds' ratios: "
                "%.3f with TDownloader first, %.3f with curl first\n",
                ratio, Median(ratios[0]), Median(ratios[1]));
    std::printf("peak resident memory of this process: %.1f MiB (goal < 64 MiB)\n", peak);
    std::printf("result ours_mib_s=%.1f curl_mib_s=%.1f ratio=%.3f ours_first=%.3f curl_first=%.3f "
                "peak_rss_mib=%.1f failed=%d\n",
                ours, curl, ratio, Median(ratios[0]), Median(ratios[1]), peak, GFailed ? 1 : 0);
    return GFailed ? 1 : 0;
}
