/*
 * Formats one run's timing record in two ways: a one-line list of key and value pairs, and a
 * multi-line report with tab-aligned columns. Durations are printed with three decimals. The audio
 * length goes through shortestDecimal, and counters are printed as integers. Neither method
 * changes the record.
 */
#include "diarization/PyannoteDiarizationTimings.h"

#include "diarization/ShortestDecimal.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace voxtrel {

namespace {
// Only fixes three decimals, for example 12.5 becomes "12.500". The fields already hold
// milliseconds, so no unit conversion happens here.
std::string milliseconds(double value) { return fmt::format("{:.3f}", value); }
} // namespace

std::string PyannoteDiarizationTimings::description() const {
    // A vector of pairs, unlike a map, keeps the keys in this written order in the output.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"input_length", shortestDecimal(inputAudioSeconds)},
        {"num_chunks", std::to_string(numberOfChunks)},
        {"num_embeddings", std::to_string(numberOfEmbeddings)},
        {"num_speakers", std::to_string(numberOfSpeakers)},
        {"num_segmenter_workers", std::to_string(numberOfSegmenterWorkers)},
        {"num_embedder_workers", std::to_string(numberOfEmbedderWorkers)},
        {"loading_time", milliseconds(modelLoading)},
        {"segmenter_time", milliseconds(segmenterTime)},
        {"embedding_time", milliseconds(embedderTime)},
        {"clustering_time", milliseconds(clusteringTime)},
        {"total_time", milliseconds(fullPipeline)},
    };
    std::string joined;
    // The separator goes before every entry except the first, giving "num_chunks: 2,
    // num_embeddings: 40" rather than a trailing comma.
    for (const auto &[key, value] : entries) {
        if (!joined.empty()) joined += ", ";
        joined += key + ": " + value;
    }
    return "DiarizationTimings({" + joined + "})";
}

std::string PyannoteDiarizationTimings::debugDescription() const {
    const double chunks = static_cast<double>(numberOfChunks);
    // Both averages are guarded against a zero chunk count, which would otherwise give NaN. The
    // embedder average is also divided by chunks, not embeddings: 900 ms over 3 chunks prints
    // "300.000".
    const double segmenterAverage = numberOfChunks >= 1 ? segmenterTime / chunks : 0;
    const double embedderAverage = numberOfChunks >= 1 ? embedderTime / chunks : 0;
    // Each appended piece begins with the unit suffix and newline of the previous value, so every
    // figure ends up followed by its unit. The tabs align the values into one column.
    std::string text = "---- Diarization Timings ----\nAudio Length: \t\t\t " + shortestDecimal(inputAudioSeconds);
    text += " seconds\nModel Load Time: \t\t " + milliseconds(modelLoading);
    text += " ms\nTotal Time: \t\t\t " + milliseconds(fullPipeline);
    text += " ms\nSegmenter:\n- Number of Chunks: \t\t " + std::to_string(numberOfChunks);
    text += "\n- Total Time: \t\t\t " + milliseconds(segmenterTime);
    text += " ms\n- Number of Workers: \t\t " + std::to_string(numberOfSegmenterWorkers);
    text += "\n- Average Time per Chunk: \t " + milliseconds(segmenterAverage);
    text += " ms\nEmbedder:\n- Total Time: \t\t\t " + milliseconds(embedderTime);
    text += " ms\n- Number of Workers: \t\t " + std::to_string(numberOfEmbedderWorkers);
    text += "\n- Average Time per Chunk: \t " + milliseconds(embedderAverage);
    text += " ms\nClustering:\n- Number of Embeddings: \t " + std::to_string(numberOfEmbeddings);
    text += "\n- Number of Speakers: \t\t " + std::to_string(numberOfSpeakers);
    text += "\n- Clustering Time: \t\t " + milliseconds(clusteringTime);
    text += " ms";
    return text;
}

} // namespace voxtrel
