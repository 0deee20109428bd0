#pragma once

#include "Murmelo/Decoding/TranscriptionResult.h"
#include "diarization/DiarizationTimings.h"
#include "diarization/Results/SpeakerInfoStrategy.h"
#include "diarization/Results/SpeakerSegment.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace voxtrel {

/// Who speaks when: a speaker-by-frame activity matrix, the speaker turns cut from it, the run's
/// timings and each speaker's mean embedding. Speaker k is row k and centroid key k.
struct DiarizationResult {
    struct NearestSpeaker {
        int64_t speakerId;
        float distance;
    };

    DiarizationResult() = default;
    DiarizationResult(int64_t speakerCount, int64_t totalFrames, float frameRate, std::vector<SpeakerSegment> segments,
                      std::shared_ptr<const DiarizationTimings> timings,
                      std::map<int, std::vector<float>> speakerCentroidEmbeddings);

    /// One row per speaker, one column per frame; 1 where the speaker is active.
    std::vector<std::vector<int>> binaryMatrix;
    int64_t speakerCount = 0;
    int64_t totalFrames = 0;
    /// Frames per second; frame t starts at t / frameRate seconds.
    float frameRate = 0;
    std::vector<SpeakerSegment> segments;
    std::shared_ptr<const DiarizationTimings> timings;
    std::map<int, std::vector<float>> speakerCentroidEmbeddings;

    /// Cuts the speaker turns out of the matrix again, joining turns of one speaker separated by at
    /// most `minActiveOffset` seconds of silence; turns are ordered by start frame.
    void updateSegments(float minActiveOffset);

    /// Gives each recognized segment (or each piece of it cut at pauses, by `strategy`) the speaker
    /// whose turns overlap it most; one list of turns per transcription, in order.
    std::vector<std::vector<SpeakerSegment>>
    addSpeakerInfo(const std::vector<std::shared_ptr<murmelo::TranscriptionResult>> &transcription,
                   const SpeakerInfoStrategy &strategy) const;

    /// Cosine distance of two speakers' centroids; none when either is missing or they differ in length.
    std::optional<float> centroidCosineDistance(int64_t first, int64_t second) const;
    /// The speaker whose centroid is nearest by cosine distance (the lowest id on ties).
    std::optional<NearestSpeaker> nearestSpeakerCentroid(std::span<const float> embedding) const;

private:
    std::vector<SpeakerSegment> speakerSegments(const std::vector<murmelo::TranscriptionSegment> &segments,
                                                bool useRawOverlap) const;
    std::optional<SpeakerInfo> speakerForSegment(const murmelo::TranscriptionSegment &segment,
                                                 bool useRawOverlap) const;
};

/// Pieces of a recognized segment's words, cut wherever the pause between two words exceeds the
/// threshold (seconds).
std::vector<murmelo::TranscriptionSegment> subsegments(const std::vector<murmelo::WordTiming> &words,
                                                       float betweenWordThreshold);

} // namespace voxtrel
