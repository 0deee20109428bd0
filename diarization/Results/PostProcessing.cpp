#include "diarization/Results/PostProcessing.h"

#include "VentrixCore/Core/Logging.h"
#include "diarization/Clustering/ClusteringMath.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace voxtrel {

namespace {

using Clock = std::chrono::steady_clock;

void logElapsed(Clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ventrix::Logging::debug(fmt::format("[Voxtrel] Post processing time: {:.2f} ms", ms));
}

/// Leaves out the speakers that hold no frame, renumbering the others in order so that rows and
/// centroid keys stay 0 … count − 1: clustering can make a speaker (a requested count can force
/// one) whose windows never win a frame, and a speaker without turns is no speaker of the audio.
void keepSpeakersWithTurns(DiarizationResult &result) {
    auto &rows = result.binaryMatrix;
    const auto speaks = [](const std::vector<int> &row) {
        return std::find(row.begin(), row.end(), 1) != row.end();
    };
    if (std::all_of(rows.begin(), rows.end(), speaks)) return;
    std::vector<std::vector<int>> kept;
    std::map<int, std::vector<float>> centroids;
    for (size_t s = 0; s < rows.size(); ++s) {
        if (!speaks(rows[s])) continue;
        const auto centroid = result.speakerCentroidEmbeddings.find(static_cast<int>(s));
        if (centroid != result.speakerCentroidEmbeddings.end())
            centroids.emplace(static_cast<int>(kept.size()), std::move(centroid->second));
        kept.push_back(std::move(rows[s]));
    }
    ventrix::Logging::debug("[PyannoteDiarizer] Speakers with turns: " + std::to_string(kept.size()) + " of " +
                            std::to_string(rows.size()));
    rows = std::move(kept);
    result.speakerCentroidEmbeddings = std::move(centroids);
}

} // namespace

DiarizationResult postProcessEmbeddings(std::span<const SpeakerEmbedding> embeddings,
                                        std::map<int, std::vector<float>> centroidEmbeddings,
                                        bool useExclusiveReconciliation, const WindowGeometry &geometry) {
    const auto started = Clock::now();
    const float secondsPerWindow = geometry.secondsPerWindow;
    const float frameRate =
        (geometry.framesPerWindow > 0 && secondsPerWindow > 0) ? geometry.framesPerWindow / secondsPerWindow : 0.0f;

    // Windows per chunk is undefined without a positive window length; such a result stays empty
    // rather than dividing by zero (models are checked at load, so this guards only misuse).
    const bool geometryUsable = std::isfinite(secondsPerWindow) && secondsPerWindow > 0 && geometry.chunkCount >= 0;
    if (embeddings.empty() || !geometryUsable) {
        if (!embeddings.empty())
            ventrix::Logging::error("[PyannoteDiarizer] Segmenter window geometry unavailable; no speakers placed");
        DiarizationResult empty(0, 0, frameRate, {}, nullptr, {});
        empty.updateSegments(0);
        logElapsed(started);
        return empty;
    }

    int64_t largestCluster = -1;
    for (const auto &e : embeddings) largestCluster = std::max(largestCluster, e.clusterId);
    const int64_t speakerCount = largestCluster + 1;
    const int64_t framesPerWindow = static_cast<int64_t>(embeddings.front().activeFrames.size());
    const auto windowsPerChunk = static_cast<int64_t>(30.0f / secondsPerWindow);
    const int64_t totalFrames = framesPerWindow * windowsPerChunk * geometry.chunkCount;
    ventrix::Logging::debug("[PyannoteDiarizer] Speakers: " + std::to_string(speakerCount) +
                            ", maxChunks: " + std::to_string(geometry.chunkCount) +
                            ", framesPerWindow " + std::to_string(framesPerWindow));

    // Frames by speakers, so that one frame's speakers lie side by side.
    RowMatrix activity = RowMatrix::Zero(totalFrames, std::max<int64_t>(speakerCount, 0));
    Eigen::VectorXf counter = Eigen::VectorXf::Zero(totalFrames);
    std::unordered_set<int64_t> seenWindowStarts;
    const float frameStep = static_cast<float>(framesPerWindow) / secondsPerWindow;

    for (const auto &e : embeddings) {
        const auto startFrame = static_cast<int64_t>(frameStep * static_cast<float>(e.windowIndex));
        if (e.clusterId < 0 || e.clusterId >= speakerCount) {
            ventrix::Logging::error("[PyannoteDiarizer] Invalid clusterId: " + std::to_string(e.clusterId) +
                                    ", speakerCount: " + std::to_string(speakerCount));
            continue;
        }
        const bool countWindow = !seenWindowStarts.contains(startFrame);
        for (size_t j = 0; j < e.activeFrames.size(); ++j) {
            const int64_t f = startFrame + static_cast<int64_t>(j);
            if (f < 0 || f >= totalFrames) {
                ventrix::Logging::error("Frame counter index out of range: " + std::to_string(f) + " not in [0, " +
                                        std::to_string(totalFrames) + "), startOffset: " + std::to_string(startFrame) +
                                        ", index: " + std::to_string(j) +
                                        ", windowIndex: " + std::to_string(e.windowIndex));
                continue;
            }
            if (e.activeFrames[j] != 0) activity(f, e.clusterId) += 1.0f;
            if (countWindow) counter[f] += 1.0f;
        }
        seenWindowStarts.insert(startFrame);
    }

    DiarizationResult result(speakerCount, totalFrames, frameRate, {}, nullptr, std::move(centroidEmbeddings));
    result.binaryMatrix.assign(static_cast<size_t>(speakerCount), std::vector<int>(static_cast<size_t>(totalFrames), 0));
    // Speakers of one frame ordered by activity, largest first; insertion sort keeps equal values
    // in speaker order and needs no allocation per frame.
    std::vector<int64_t> order(static_cast<size_t>(speakerCount));
    for (int64_t t = 0; speakerCount > 0 && t < totalFrames; ++t) {
        const float windows = counter[t];
        if (windows <= 0) continue;
        activity.row(t) /= windows;
        // The shares together say how many speak at this frame. Rounding their sum (not each share)
        // keeps a frame whose speech clustering split between speakers, each below one half.
        const auto k = std::min<int64_t>(static_cast<int64_t>(std::round(activity.row(t).sum())),
                                         useExclusiveReconciliation ? 1 : speakerCount);
        if (k <= 0) continue;
        for (int64_t s = 0; s < speakerCount; ++s) {
            int64_t position = s;
            while (position > 0 && activity(t, order[static_cast<size_t>(position - 1)]) < activity(t, s)) {
                order[static_cast<size_t>(position)] = order[static_cast<size_t>(position - 1)];
                --position;
            }
            order[static_cast<size_t>(position)] = s;
        }
        // A speaker no window heard at this frame is never marked, even when one speaker's share
        // exceeds one (two local speakers of a window clustered together) and lifts the count.
        for (int64_t i = 0; i < k; ++i) {
            const int64_t s = order[static_cast<size_t>(i)];
            if (!(activity(t, s) > 0)) break;
            result.binaryMatrix[static_cast<size_t>(s)][static_cast<size_t>(t)] = 1;
        }
    }
    keepSpeakersWithTurns(result);
    result.speakerCount = static_cast<int64_t>(result.binaryMatrix.size());
    result.totalFrames = result.binaryMatrix.empty() ? 0 : static_cast<int64_t>(result.binaryMatrix.front().size());
    result.updateSegments(0);
    logElapsed(started);
    return result;
}

} // namespace voxtrel
