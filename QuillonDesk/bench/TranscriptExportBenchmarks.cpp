// Store and export times of large transcripts, at 5,000 and 20,000 segments, to check that each
// grows linearly with the transcript (the reported complexity should be O(N)).
// The Word export builds buffers of tens of megabytes; when the allocator hands them back to the
// system after every iteration, page faults dominate and blur the comparison. To see the work
// itself, run with the allocator keeping its memory:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=1073741824
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"

#include <benchmark/benchmark.h>

using namespace quillon;

namespace {

TranscriptDocument transcript(int segmentCount) {
    TranscriptDocument document;
    document.title = QStringLiteral("Benchmark transcript");
    document.languageCode = QStringLiteral("sv-SE");
    document.engineName = QStringLiteral("Whisper");
    document.modelIdentifier = QStringLiteral("large-v3");
    document.segments.reserve(static_cast<size_t>(segmentCount));
    for (int i = 0; i < segmentCount; ++i) {
        const double start = i * 3.2;
        document.segments.emplace_back(start, start + 2.9,
                                       QStringLiteral("Segment %1 says something about the plan & the budget, "
                                                      "with \"quotes\" and <angle> brackets.")
                                           .arg(i),
                                       QStringLiteral("Speaker %1").arg(i % 4 + 1), 0.87f);
    }
    document.setDuration(segmentCount * 3.2);
    return document;
}

void exportFormat(benchmark::State &state, ExportFormat format) {
    const TranscriptDocument document = transcript(static_cast<int>(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray data = document.exportData(format);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetComplexityN(state.range(0));
}

void storeWrite(benchmark::State &state) {
    const std::vector<TranscriptDocument> documents{transcript(static_cast<int>(state.range(0)))};
    for (auto _ : state) {
        const QByteArray data = makeTranscriptJSONEncoder().encode(documents);
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetComplexityN(state.range(0));
}

void storeRead(benchmark::State &state) {
    const QByteArray data =
        makeTranscriptJSONEncoder().encode(std::vector<TranscriptDocument>{transcript(static_cast<int>(state.range(0)))});
    for (auto _ : state) {
        const auto documents = TranscriptJSONDecoder().decodeDocuments(data);
        benchmark::DoNotOptimize(documents.data());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

#define QUILLON_SIZES ->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

BENCHMARK(storeWrite) QUILLON_SIZES;
BENCHMARK(storeRead) QUILLON_SIZES;
BENCHMARK_CAPTURE(exportFormat, text, ExportFormat::txt) QUILLON_SIZES;
BENCHMARK_CAPTURE(exportFormat, rtf, ExportFormat::rtf) QUILLON_SIZES;
BENCHMARK_CAPTURE(exportFormat, word, ExportFormat::docx) QUILLON_SIZES;
BENCHMARK_CAPTURE(exportFormat, srt, ExportFormat::srt) QUILLON_SIZES;
BENCHMARK_CAPTURE(exportFormat, webvtt, ExportFormat::vtt) QUILLON_SIZES;
BENCHMARK_CAPTURE(exportFormat, json, ExportFormat::json) QUILLON_SIZES;

BENCHMARK_MAIN();
