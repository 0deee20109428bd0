// The resident memory after each of several imports in a row, through the application model over
// its own services (the system recognizer on a minute of espeak-ng speech), with the allocator set
// up as `main` sets it. A road hands back what it no longer uses when it ends, so the figure after
// each import stays close to the one after the first instead of climbing with every import.
// The numbers are the counters; the time is of no interest.
#include "ApplicationBenchmark.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/App/RoadTask.h"

#include "platform/ml/ProcessAllocator.h"
#include "testing/MediaTools.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <unistd.h>

#include <fstream>
#include <string>

using namespace quillon;
using testsupport::MediaTools;

namespace {

constexpr int importCount = 4;

/// Runs the event loop, as the window does, until the model's import has ended.
bool waitForTheImport(AppModel &model) {
    QElapsedTimer clock;
    clock.start();
    while (!(model.hasCurrentTask() && model.currentTask()->hasEnded())) {
        if (clock.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return true;
}

void BM_MemoryAfterSeveralImports(benchmark::State &state) {
    bench::BenchmarkModel fixture;
    const testsupport::TemporaryDirectory &folder = fixture.folder();
    const auto sentence = folder / "sentence.wav";
    const auto speech = folder / "speech.wav";
    try {
        MediaTools::speak("Good morning everybody. The meeting starts at nine, and we will go through the budget, "
                          "the plans for the spring, and the new office. Please keep your questions for the end.",
                          sentence, "en-us");
        // About a minute, at a rate and channel count a recorder gives.
        MediaTools::sox({sentence.string(), sentence.string(), sentence.string(), sentence.string(), sentence.string(),
                         sentence.string(), "-r", "48000", "-c", "2", speech.string()});
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    AppModel &model = fixture.model();
    model.setTranscriptionEngine(TranscriptionEngine::apple);
    model.setSelectedLanguageCode(QStringLiteral("en-US"));
    double before = 0;
    std::vector<double> after(importCount, 0.0);
    for (auto _ : state) {
        QCoreApplication::processEvents();
        before = bench::residentMegabytes();
        for (int index = 0; index < importCount; ++index) {
            model.importFiles({QString::fromStdString(speech.string())});
            if (!waitForTheImport(model) || model.status() != AppStatus::idle()) {
                state.SkipWithError("the import did not end in idle");
                return;
            }
            after[size_t(index)] = bench::residentMegabytes();
        }
    }
    state.counters["resident before MB"] = before;
    for (int index = 0; index < importCount; ++index)
        state.counters["resident after import " + std::to_string(index + 1) + " MB"] = after[size_t(index)];
}
BENCHMARK(BM_MemoryAfterSeveralImports)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // The allocator as the application runs it.
    platform::ml::ProcessAllocator::applyModelCallSettings();
    return quillon::bench::runWidgetBenchmarks(argc, argv);
}
