// The transcript library at scale: 1,000 documents of 200 segments each, written and read by the
// document store, searched by the sidebar's filter, and the cost on the GUI thread of one
// keystroke edit (the snapshot copy and the queued write). The keystroke is measured at three
// library sizes: it should grow only with the copy of the snapshot, never with the writes. A
// burst of keystrokes typed faster than the writer keeps up shows the backlog: at most one
// snapshot ever waits, and the file catches up with one write after the burst.
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Services/DocumentStore.h"

#include "testing/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace quillon;

namespace {

std::vector<TranscriptDocument> library(int documents, int segments = 200) {
    std::vector<TranscriptDocument> result;
    result.reserve(static_cast<size_t>(documents));
    for (int d = 0; d < documents; ++d) {
        TranscriptDocument document;
        document.title = QStringLiteral("Meeting %1").arg(d);
        document.languageCode = QStringLiteral("en-US");
        document.sourceURL = QUrl::fromLocalFile(QStringLiteral("/home/user/.local/share/Quillon/Media/Import-%1.m4a").arg(d));
        for (int s = 0; s < segments; ++s) {
            const double start = s * 3.0;
            document.segments.emplace_back(start, start + 2.5,
                                           QStringLiteral("Segment %1 of meeting %2 talks about the plan and the budget.")
                                               .arg(s)
                                               .arg(d),
                                           QStringLiteral("Speaker %1").arg(s % 3 + 1), 0.9f);
        }
        document.duration = segments * 3.0;
        result.push_back(std::move(document));
    }
    return result;
}

QString storeIn(const testsupport::TemporaryDirectory &folder) {
    return QDir(QString::fromStdString(folder.path().string())).filePath(QStringLiteral("transcripts.json"));
}

/// One write of the whole library, from save to file on disk (the writer's latency per change).
void BM_StoreWriteLatency(benchmark::State &state) {
    testsupport::TemporaryDirectory folder("quillon-bench");
    DocumentStore store(storeIn(folder));
    auto snapshot = std::make_shared<const std::vector<TranscriptDocument>>(library(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        store.save(snapshot);
        store.flush();
    }
}
BENCHMARK(BM_StoreWriteLatency)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreLoad(benchmark::State &state) {
    testsupport::TemporaryDirectory folder("quillon-bench");
    {
        DocumentStore store(storeIn(folder));
        store.save(std::make_shared<const std::vector<TranscriptDocument>>(library(static_cast<int>(state.range(0)))));
    }
    for (auto _ : state) {
        DocumentStore store(storeIn(folder));
        auto loaded = store.load();
        benchmark::DoNotOptimize(loaded.documents.data());
    }
}
BENCHMARK(BM_StoreLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

/// The sidebar filter over the whole library for a word that only the last document holds, so
/// every other document's segments are joined and searched.
void BM_SearchFilter(benchmark::State &state) {
    auto documents = library(static_cast<int>(state.range(0)));
    documents.back().segments.back().text += QStringLiteral(" Zanzibar");
    const QString needle = QStringLiteral("zanzibar");
    for (auto _ : state) {
        int found = 0;
        for (const auto &document : documents)
            found += AppModel::documentMatches(document, needle);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchFilter)->Arg(1000)->Unit(benchmark::kMillisecond);

/// What one keystroke costs the GUI thread: the edit, the snapshot copy and queuing the write. The
/// writes themselves run on the store's thread and are not waited for (each iteration waits for
/// the writer to be idle outside the timing, so queued writes do not pile up in memory).
void BM_KeystrokeEdit(benchmark::State &state) {
    testsupport::TemporaryDirectory folder("quillon-bench");
    DocumentStore store(storeIn(folder));
    auto documents = library(static_cast<int>(state.range(0)));
    const QUuid segment = documents.front().segments.front().id;
    int keystroke = 0;
    for (auto _ : state) {
        documents.front().updateSegmentText(segment, QStringLiteral("typed %1").arg(++keystroke));
        store.save(std::make_shared<const std::vector<TranscriptDocument>>(documents));
        state.PauseTiming();
        store.flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeEdit)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(20);

/// Fifty keystrokes typed 20 ms apart while the writer runs: the time per keystroke on the GUI
/// thread, the most snapshots that ever waited, how many writes the burst caused, and how long
/// the file took to hold the last keystroke once typing stopped.
void BM_KeystrokeBurst(benchmark::State &state) {
    constexpr int keystrokes = 50;
    testsupport::TemporaryDirectory folder("quillon-bench");
    DocumentStore store(storeIn(folder));
    auto documents = library(static_cast<int>(state.range(0)));
    const QUuid segment = documents.front().segments.front().id;
    std::size_t mostWaiting = 0;
    std::size_t writes = 0;
    double catchUpSeconds = 0;
    int typed = 0;
    for (auto _ : state) {
        const std::size_t writesBefore = store.writeCount();
        std::chrono::steady_clock::duration typing{};
        for (int keystroke = 0; keystroke < keystrokes; ++keystroke) {
            const auto start = std::chrono::steady_clock::now();
            documents.front().updateSegmentText(segment, QStringLiteral("typed %1").arg(++typed));
            store.save(std::make_shared<const std::vector<TranscriptDocument>>(documents));
            typing += std::chrono::steady_clock::now() - start;
            mostWaiting = std::max(mostWaiting, store.waitingSnapshotCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto stopped = std::chrono::steady_clock::now();
        store.flush();
        catchUpSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        writes += store.writeCount() - writesBefore;
        state.SetIterationTime(std::chrono::duration<double>(typing).count() / keystrokes);
    }
    state.counters["most_waiting"] = static_cast<double>(mostWaiting);
    state.counters["writes_per_burst"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
    state.counters["catch_up_ms"] = 1000.0 * catchUpSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KeystrokeBurst)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
