// Proofreading request building for a long transcript and the reading of a large reply.
// Batching and prompt building for 20,000 segments should take milliseconds, and the parser should
// read a 1 MB reply in a few milliseconds: neither may ever be what the user waits for next to a
// language model.
#include "QuillonDesk/AI/LocalProofreadingResponseParser.h"
#include "QuillonDesk/AI/ProofreadingService.h"
#include "QuillonDesk/AI/SummaryService.h"

#include <benchmark/benchmark.h>

using namespace quillon;

namespace {

std::vector<TranscriptSegment> segments(int count) {
    std::vector<TranscriptSegment> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // Every fifth line carries accents, so the character count leaves its plain-text shortcut.
        const QString text = index % 5 == 0
                                 ? QStringLiteral("Vi går igenom budgeten för nästa år, rad %1.").arg(index)
                                 : QStringLiteral("We go through the budget for next year, line %1.").arg(index);
        result.emplace_back(index * 3.0, index * 3.0 + 2.5, text, QStringLiteral("Speaker %1").arg(index % 3 + 1));
    }
    return result;
}

void BatchingAndPrompts(benchmark::State &state) {
    const auto transcript = segments(static_cast<int>(state.range(0)));
    std::size_t characters = 0;
    for (auto _ : state) {
        const auto batches = ProofreadingService::makeBatches(transcript, ProofreadingService::maximumBatchCost,
                                                              ProofreadingService::maximumBatchLines);
        for (const auto &batch : batches) {
            const QString prompt = ProofreadingService::makePrompt(batch.items, QStringLiteral("Swedish")) +
                                   ProofreadingService::responseFormat();
            characters += static_cast<std::size_t>(prompt.size());
        }
    }
    state.counters["segments/s"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(BatchingAndPrompts)->Arg(20000)->Unit(benchmark::kMillisecond);

void SummaryChunking(benchmark::State &state) {
    const auto transcript = segments(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SummaryService::transcriptChunks(transcript));
}
BENCHMARK(SummaryChunking)->Arg(20000)->Unit(benchmark::kMillisecond);

void ReplyParsing(benchmark::State &state) {
    QString reply = QStringLiteral("```json\n{\"corrections\":[");
    int index = 0;
    while (reply.size() < 1'000'000) {
        if (index > 0) reply += QLatin1Char(',');
        reply += QStringLiteral("{\"index\":%1,\"correctedText\":\"Vi går igenom budgeten för nästa år, rad %1.\"}")
                     .arg(index++);
    }
    reply += QStringLiteral("]}\n```");
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalProofreadingResponseParser::parse(reply));
    state.SetBytesProcessed(state.iterations() * reply.toUtf8().size());
    state.counters["entries"] = index;
}
BENCHMARK(ReplyParsing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
