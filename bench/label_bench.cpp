// The formatted label's formatting pass over a long text: about 1 MB with 100,000 tags (bold, italic,
// links, breaks). Goal: well under a second per pass; one pass over the text, so the time grows with its
// length, not with its square.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "zklib/fmx/labels.h"

namespace {

// ATags tags in units of 20 characters: an opening tag, seven letters, its closing tag, six characters.
QString MarkedUpText(int ATags) {
    QString text;
    text.reserve(ATags * 10 + 64);
    for (int i = 0; i < ATags / 2; ++i) {
        switch (i % 4) {
        case 0:
            text += QStringLiteral("<b>abcdefg</b> text ");
            break;
        case 1:
            text += QStringLiteral("<i>abcdefg</i> text ");
            break;
        case 2:
            text += QStringLiteral("<a href=\"n\">ab</a>x");
            break;
        default:
            text += QStringLiteral("<br>abcdefghijklmnop");
            break;
        }
    }
    return text;
}

void BM_FormatPass(benchmark::State& AState) {
    const int tags = static_cast<int>(AState.range(0));
    // Two texts, so that every setText is a change and runs the pass.
    const QString texts[] = {MarkedUpText(tags), MarkedUpText(tags) + QStringLiteral(".")};
    zk::TFormatLabel label;
    int next = 0;
    for (auto _ : AState) {
        label.setText(texts[next]);
        next ^= 1;
        benchmark::DoNotOptimize(label.Links().size());
    }
    AState.counters["chars"] = static_cast<double>(texts[0].size());
    AState.SetComplexityN(tags);
}
BENCHMARK(BM_FormatPass)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
