// The logits filters' fills on a decoder-sized logits array ([1, 1, 51865] float16): one pass over the
// positions asked, no allocation.

#include "VentrixCore/Core/MLMultiArrayExtensions.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every allocation of the process, so each benchmark can report how many its fills made.
static std::atomic<long> allocationCount{0};

// The replacement pair is malloc/free on both sides; the compiler cannot see that across the two.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

/// Counts the allocations made by the measured calls only (expected: none).
struct AllocationProbe {
    benchmark::State &state;
    long made = 0;
    long before = 0;
    void start() { before = allocationCount.load(std::memory_order_relaxed); }
    void stop() { made += allocationCount.load(std::memory_order_relaxed) - before; }
    ~AllocationProbe() { state.counters["allocations"] = static_cast<double>(made); }
};

using namespace platform::ml;

constexpr int64_t vocabulary = 51865;

void BM_FillFloat16RangeWholeVocabulary(benchmark::State &state) {
    const auto logits = ventrix::initFilled({1, 1, vocabulary}, MLMultiArrayDataType::float16, Float16());
    AllocationProbe probe{state};
    for (auto _ : state) {
        probe.start();
        ventrix::fillFloat16Range(logits, 0, vocabulary, Float16::negativeInfinity());
        probe.stop();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vocabulary);
}

void BM_FillFloat16RangeTimestampTail(benchmark::State &state) {
    // The timestamp rule suppresses everything from the first timestamp token on.
    const auto logits = ventrix::initFilled({1, 1, vocabulary}, MLMultiArrayDataType::float16, Float16());
    AllocationProbe probe{state};
    for (auto _ : state) {
        probe.start();
        ventrix::fillFloat16Range(logits, 50364, vocabulary, Float16::negativeInfinity());
        probe.stop();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (vocabulary - 50364));
}

void BM_FillIndexesSuppressedTokens(benchmark::State &state) {
    const auto logits = ventrix::initFilled({1, 1, vocabulary}, MLMultiArrayDataType::float16, Float16());
    std::vector<std::vector<int64_t>> indexes;
    for (int64_t token = 0; token < state.range(0); ++token) indexes.push_back({0, 0, (token * 7919) % vocabulary});
    AllocationProbe probe{state};
    for (auto _ : state) {
        probe.start();
        ventrix::fillIndexes(logits, indexes, Float16::negativeInfinity());
        probe.stop();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FillFloat16RangeWholeVocabulary);
BENCHMARK(BM_FillFloat16RangeTimestampTail);
BENCHMARK(BM_FillIndexesSuppressedTokens)->Arg(90)->Arg(vocabulary);

} // namespace

BENCHMARK_MAIN();
