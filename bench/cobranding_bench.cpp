// Start-up cost of the cobranding search on a large program file without a block (the worst case: the
// whole file is read), against a plain sequential read of the same file in the same run. Also the
// chunked search with one 22-byte read per "@", for comparison. Prints the ratio scan / plain read,
// measured from interleaved pairs.
//
//   build/bench/bench/cobranding_bench [--size-mib=64] [--benchmark_repetitions=5]
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QFile>

#include "miniinstaller/installer_cobranding.h"
#include "platform/platform.h"

namespace {

QString GFileName;
qint64 GFileSize = 0;
constexpr qint64 ReadBlock = mi::TInstallerCobranding::DefaultBlockSize;

// Random bytes: "@" about once in 256 bytes, no marker.
bool WriteFile(qint64 ASize) {
    const std::string name = platform::CreateUniqueTempFile(platform::TempFolder());
    if (name.empty())
        return false;
    GFileName = QString::fromStdString(name);
    QFile file(GFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(size_t(ReadBlock / 8));
    for (qint64 written = 0; written < ASize; written += ReadBlock) {
        for (uint64_t& word : block)
            word = random();
        file.write(reinterpret_cast<const char*>(block.data()), std::min(ReadBlock, ASize - written));
    }
    GFileSize = ASize;
    return file.flush();
}

void PlainSequentialRead(benchmark::State& AState) {
    std::vector<char> buffer(static_cast<size_t>(ReadBlock));
    for (auto _ : AState) {
        QFile file(GFileName);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        qint64 total = 0;
        for (qint64 n; (n = file.read(buffer.data(), ReadBlock)) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
        if (total != GFileSize)
            AState.SkipWithError("short read");
    }
    AState.SetBytesProcessed(AState.iterations() * GFileSize);
}

// The whole reader as the program runs it: open, search, nothing found.
void LoadCobranding(benchmark::State& AState) {
    for (auto _ : AState) {
        const mi::TInstallerCobranding cobranding(GFileName);
        if (cobranding.IsExist() || !cobranding.CompanyName().isEmpty())
            AState.SkipWithError("unexpected block");
    }
    AState.SetBytesProcessed(AState.iterations() * GFileSize);
}

// The search as first described: 1024-byte chunks from the end, a 22-byte read at every "@".
void ChunkedSearchWithCandidateReads(benchmark::State& AState) {
    for (auto _ : AState) {
        QFile file(GFileName);
        file.open(QIODevice::ReadOnly);
        int found = 0;
        char chunk[1024], candidate[mi::CobrandingMarkerSize];
        for (qint64 end = GFileSize; end > 0 && found < 2; end -= 1024) {
            const qint64 start = std::max<qint64>(0, end - 1024);
            file.seek(start);
            file.read(chunk, end - start);
            for (qint64 i = end - start - 1; i >= 0 && found < 2; --i) {
                if (chunk[i] != '@')
                    continue;
                file.seek(start + i);
                if (file.read(candidate, sizeof candidate) == qint64(sizeof candidate) &&
                    std::memcmp(candidate, mi::CobrandingMarker, sizeof candidate) == 0)
                    ++found;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    AState.SetBytesProcessed(AState.iterations() * GFileSize);
}

// The ratio from interleaved pairs (a plain read, then the search), so that a change in the machine's
// load hits both sides of each pair alike; the median of the per-pair ratios.
template <class F> double Milliseconds(F AWork) {
    const auto start = std::chrono::steady_clock::now();
    AWork();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PrintInterleavedRatio(int ARounds) {
    std::vector<char> buffer(static_cast<size_t>(ReadBlock));
    std::vector<double> plain, scan, ratio;
    for (int round = 0; round < ARounds; ++round) {
        plain.push_back(Milliseconds([&] {
            QFile file(GFileName);
            file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            while (file.read(buffer.data(), ReadBlock) > 0) {
            }
        }));
        scan.push_back(Milliseconds([] { const mi::TInstallerCobranding cobranding(GFileName); }));
        ratio.push_back(scan.back() / plain.back());
    }
    const auto median = [](std::vector<double> AValues) {
        std::sort(AValues.begin(), AValues.end());
        return AValues[AValues.size() / 2];
    };
    std::printf(
        "\n%lld MiB without a block, %d interleaved pairs: plain read %.2f ms, LoadCobranding %.2f ms "
        "(medians); median ratio LoadCobranding / plain read = %.2f (goal <= 1.5)\n",
        static_cast<long long>(GFileSize >> 20), ARounds, median(plain), median(scan), median(ratio));
}

} // namespace

BENCHMARK(PlainSequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCobranding)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChunkedSearchWithCandidateReads)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qint64 sizeMiB = 64;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0)
            sizeMiB = std::atoll(argv[i] + 11);
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (!WriteFile(sizeMiB * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintInterleavedRatio(41);
    platform::DeleteFile(GFileName.toStdString());
    benchmark::Shutdown();
    return 0;
}
