// Clustering of one hour of speech: 3,600 window embeddings of four speakers through the
// agglomerative start, VBx and the nearest-centroid assignment. The counter "realtime" is one
// hour divided by the time of one clustering.
#include "diarization/Clustering/VBxClustering.h"
#include "diarization/tests/SyntheticSpeakers.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Four speakers of 900 windows each make 3,600 embeddings; the fixed seeds 42 and 7 make every run
// see the same data.
std::vector<voxtrel::SpeakerEmbedding> hourOfEmbeddings() {
    const auto phi = voxtrel::testing::plda128Phi();
    voxtrel::testing::SyntheticSpeakers data(4, 900, 42, phi);
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<voxtrel::SpeakerEmbedding> embeddings;
    for (size_t i = 0; i < data.vectors.size(); ++i) {
        voxtrel::SpeakerEmbedding e;
        e.pldaEmbedding = data.vectors[i];
        e.embedding = data.vectors[i];
        // The clustering embedding is the PLDA vector followed by 128 dimensions of noise with
        // standard deviation 0.3.
        for (int d = 0; d < 128; ++d) e.embedding.push_back(0.3f * normal(random));
        e.activeFrames.assign(589, 1.0f);
        e.windowIndex = static_cast<int64_t>(i);
        // Every fifth window is marked as mostly overlapped (0.1), so not every embedding counts
        // as clean.
        e.nonOverlappedFrameRatio = i % 5 == 0 ? 0.1f : 0.9f;
        embeddings.push_back(std::move(e));
    }
    return embeddings;
}

void clusterOneHour(benchmark::State &state) {
    const auto embeddings = hourOfEmbeddings();
    const auto phi = voxtrel::testing::plda128Phi();
    size_t speakers = 0;
    for (auto _ : state) {
        // A new clustering is built each iteration so embeddings do not pile up; adding them is
        // part of the timed work.
        voxtrel::VBxClustering clustering(phi);
        clustering.addEmbeddings(embeddings);
        const auto result = clustering.cluster({});
        speakers = result.centroidEmbeddings.size();
        benchmark::DoNotOptimize(result.labels.data());
    }
    state.counters["speakers"] = static_cast<double>(speakers);
    // As a rate counter this is divided by the elapsed time, so the value is seconds of audio
    // clustered per second.
    state.counters["realtime"] = benchmark::Counter(3600.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(clusterOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
