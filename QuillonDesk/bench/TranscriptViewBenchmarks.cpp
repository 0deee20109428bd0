// The transcript view with long transcripts, offscreen: opening a document of 200 and of 20,000
// segments (rows are made only for what is in sight, so the long one must cost no more than twice
// the short one) and scrolling a 20,000-segment transcript from its first row to its last, a page
// at a time.
#include "ApplicationBenchmark.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/SegmentListView.h"
#include "QuillonDesk/Views/TranscriptView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <memory>

using namespace quillon;

namespace {

TranscriptDocument transcript(int segments) {
    TranscriptDocument document;
    document.title = QStringLiteral("Hearing, day %1").arg(segments);
    document.languageCode = QStringLiteral("en-US");
    document.engineName = QStringLiteral("Whisper");
    for (int index = 0; index < segments; ++index) {
        const double start = index * 4.0;
        // Texts of one to three lines, as speech gives them.
        QString text = QStringLiteral("Segment %1: the witness describes the evening in question").arg(index);
        for (int more = 0; more < index % 3; ++more)
            text += QStringLiteral(", and then what happened after the others had left the building");
        document.segments.emplace_back(start, start + 3.5, text + QLatin1Char('.'),
                                       QStringLiteral("Speaker %1").arg(index % 4 + 1));
    }
    document.duration = segments * 4.0;
    return document;
}

/// Lays out and paints what a show or a scroll changed.
void settle(QWidget &widget) {
    QCoreApplication::processEvents();
    widget.repaint();
}

/// Opening a document in the view until its visible rows are laid out and painted. Two documents
/// of the same length take turns, so that every iteration opens another document.
void BM_OpenTranscript(benchmark::State &state) {
    bench::BenchmarkModel fixture;
    const int segments = static_cast<int>(state.range(0));
    const TranscriptDocument documents[2] = {transcript(segments), transcript(segments)};
    TranscriptView view(fixture.model());
    view.resize(980, 700);
    view.show();
    int turn = 0;
    for (auto _ : state) {
        view.setDocument(documents[turn++ % 2]);
        settle(view);
    }
    state.counters["rows made"] = view.list()->madeRowCount();
}
BENCHMARK(BM_OpenTranscript)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Scrolling a 20,000-segment transcript from its first row to its last, a page at a time, each
/// page laid out and painted; the time is that of the whole way down.
void BM_ScrollEndToEnd(benchmark::State &state) {
    bench::BenchmarkModel fixture;
    TranscriptView view(fixture.model());
    view.resize(980, 700);
    view.show();
    view.setDocument(transcript(static_cast<int>(state.range(0))));
    settle(view);
    QScrollBar *bar = view.list()->verticalScrollBar();
    std::int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(0);
        settle(view);
        state.ResumeTiming();
        // Rows measured on the way down make the list longer than first estimated: the maximum
        // is asked again after every page.
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            settle(view);
            ++pages;
        }
    }
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["rows made"] = view.list()->madeRowCount();
}
BENCHMARK(BM_ScrollEndToEnd)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv) { return quillon::bench::runWidgetBenchmarks(argc, argv); }
