/*
 * Builds and queries the diarization result. updateSegments cuts each row of the binary matrix
 * into speaker turns, sorted by start frame. speakerForSegment depends on that order: it stops
 * scanning at the first turn that starts past the segment. addSpeakerInfo either keeps each
 * recognized segment whole or cuts it at pauses with subsegments. It then passes the list to
 * speakerSegments, which labels each piece with the best-overlapping speaker. The centroid queries
 * compare stored mean embeddings by cosine distance.
 */
#include "diarization/Results/DiarizationResult.h"

#include "VentrixCore/Core/Logging.h"
#include "diarization/Clustering/ClusteringMath.h"
#include "diarization/ShortestDecimal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxtrel {

DiarizationResult::DiarizationResult(int64_t speakerCount, int64_t totalFrames, float frameRate,
                                     std::vector<SpeakerSegment> segments,
                                     std::shared_ptr<const DiarizationTimings> timings,
                                     std::map<int, std::vector<float>> speakerCentroidEmbeddings)
    : speakerCount(speakerCount), totalFrames(totalFrames), frameRate(frameRate), segments(std::move(segments)),
      timings(std::move(timings)), speakerCentroidEmbeddings(std::move(speakerCentroidEmbeddings)) {}

void DiarizationResult::updateSegments(float minActiveOffset) {
    if (binaryMatrix.empty()) {
        ventrix::Logging::debug("[Voxtrel] updateSegments skipped (no binary matrix)");
        return;
    }
    ventrix::Logging::debug("[Voxtrel] updateSegments with min " + shortestDecimal(minActiveOffset) + " offset");
    // Turn ends are exclusive, so the next active frame is at least one past an end. With a gap of
    // 0 no turns join. With a gap of 2, a turn ending at frame 5 joins one resuming at frame 7,
    // bridging the silent frames 5 and 6.
    const int64_t gap = framesOf(minActiveOffset, frameRate);
    std::vector<SpeakerSegment> list;
    for (size_t s = 0; s < binaryMatrix.size(); ++s) {
        const auto &row = binaryMatrix[s];
        const auto length = static_cast<int64_t>(row.size());
        // A speaker row with no frames gives no turns.
        if (length == 0) continue;
        const SpeakerInfo speaker = SpeakerInfo::speaker(static_cast<int64_t>(s));
        bool open = false;
        int64_t start = 0;
        for (int64_t f = 0; f < length; ++f) {
            // Any value other than 1 counts as silence. The turn closes at this frame, which
            // becomes its exclusive end.
            if (row[static_cast<size_t>(f)] != 1) {
                if (open) list.push_back(SpeakerSegment::fromFrames(speaker, start, f, frameRate));
                open = false;
            } else if (!list.empty() && list.back().speaker() == speaker && f - list.back().endFrame() <= gap) {
                start = list.back().startFrame();
                list.pop_back();
                open = true;
            } else if (!open) {
                start = f;
                open = true;
            }
            // A turn still open at the last frame is closed at the row's length.
            if (f == length - 1 && open) {
                list.push_back(SpeakerSegment::fromFrames(speaker, start, length, frameRate));
                open = false;
            }
        }
    }
    // Turns were built speaker by speaker. The stable sort keeps turns with the same start in
    // speaker order.
    std::stable_sort(list.begin(), list.end(),
                     [](const SpeakerSegment &a, const SpeakerSegment &b) { return a.startFrame() < b.startFrame(); });
    segments = std::move(list);
}

std::vector<murmelo::TranscriptionSegment> subsegments(const std::vector<murmelo::WordTiming> &words,
                                                       float betweenWordThreshold) {
    std::vector<murmelo::TranscriptionSegment> pieces;
    if (words.empty()) return pieces;
    auto piece = [](std::vector<murmelo::WordTiming> group) {
        murmelo::TranscriptionSegment segment;
        segment.start = group.front().start;
        segment.end = group.back().end;
        for (const auto &w : group) segment.text += w.word;
        segment.tokenLogProbs = {murmelo::TokenLogProbs{}};
        segment.temperature = 1.0f;
        segment.compressionRatio = 1.0f;
        segment.words = std::move(group);
        return segment;
    };
    std::vector<murmelo::WordTiming> group{words.front()};
    for (size_t i = 1; i < words.size(); ++i) {
        const float pause = words[i].start - words[i - 1].end;
        if (!(pause > betweenWordThreshold)) {
            group.push_back(words[i]);
        } else {
            pieces.push_back(piece(std::move(group)));
            group = {words[i]};
        }
    }
    pieces.push_back(piece(std::move(group)));
    return pieces;
}

std::optional<SpeakerInfo> DiarizationResult::speakerForSegment(const murmelo::TranscriptionSegment &segment,
                                                                bool useRawOverlap) const {
    // Works in frames, converting the segment's start and end times with the same framesOf used
    // for turns.
    const int64_t a = framesOf(segment.start, frameRate);
    const int64_t b = framesOf(segment.end, frameRate);
    const SpeakerSegment *best = nullptr;
    double bestScore = 0;
    for (const auto &turn : segments) {
        const int64_t start = turn.startFrame(), end = turn.endFrame();
        // Turns ending before the segment are skipped. The break is valid only because turns are
        // sorted by start frame.
        if (end < a) continue;
        if (start > b) break;
        const double overlap = static_cast<double>(std::max<int64_t>(0, std::min(end, b) - std::max(start, a)));
        double score = overlap;
        if (!useRawOverlap) {
            const int64_t united = std::max(end, b) - std::min(start, a);
            if (united == 0) continue;
            // Intersection over union: segment frames 10 to 20 and turn frames 15 to 30 give an
            // overlap of 5 and a union of 20, so the score is 0.25.
            score = overlap / static_cast<double>(united);
        }
        // The strict comparison keeps the earliest turn on ties. A turn that only touches the
        // segment scores 0, but is still chosen when nothing scores higher.
        if (!best || score > bestScore) {
            best = &turn;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return best->speaker();
}

std::vector<SpeakerSegment> DiarizationResult::speakerSegments(const std::vector<murmelo::TranscriptionSegment> &list,
                                                               bool useRawOverlap) const {
    std::vector<SpeakerSegment> result;
    SpeakerInfo previous = SpeakerInfo::noMatch();
    for (const auto &segment : list) {
        if (!segment.words || segment.words->empty()) {
            ventrix::Logging::info("[Voxtrel] No words for segment: " + std::to_string(segment.id) +
                                   ". Enable `wordTimestamps` on DecodingOptions.");
            continue;
        }
        // A segment with no overlapping turn inherits the previous segment's speaker, which is
        // noMatch for the first segment.
        const SpeakerInfo speaker = speakerForSegment(segment, useRawOverlap).value_or(previous);
        std::vector<SpeakerWordTiming> words;
        words.reserve(segment.words->size());
        // Every word of the segment gets the segment's single speaker.
        for (const auto &w : *segment.words) words.push_back({w, speaker});
        result.push_back(SpeakerSegment::fromTranscription(segment, std::move(words), frameRate));
        previous = speaker;
    }
    return result;
}

std::vector<std::vector<SpeakerSegment>>
DiarizationResult::addSpeakerInfo(const std::vector<std::shared_ptr<murmelo::TranscriptionResult>> &transcription,
                                  const SpeakerInfoStrategy &strategy) const {
    std::vector<std::vector<SpeakerSegment>> result;
    for (const auto &item : transcription) {
        const std::vector<murmelo::TranscriptionSegment> list =
            item ? item->segments() : std::vector<murmelo::TranscriptionSegment>{};
        // Whole segments are scored by overlap ratio. Pause-cut pieces below are scored by raw
        // overlapping frames.
        if (strategy.kind() == SpeakerInfoStrategy::Kind::segment) {
            result.push_back(speakerSegments(list, false));
            continue;
        }
        std::vector<murmelo::TranscriptionSegment> pieces;
        for (const auto &segment : list) {
            if (!segment.words || segment.words->empty()) {
                ventrix::Logging::info("[Voxtrel] No words for segment: " + std::to_string(segment.id) +
                                       ". Enable `wordTimestamps` on DecodingOptions.");
                continue;
            }
            auto cut = subsegments(*segment.words, strategy.betweenWordThreshold());
            pieces.insert(pieces.end(), std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
        }
        result.push_back(speakerSegments(pieces, true));
    }
    return result;
}

std::optional<float> DiarizationResult::centroidCosineDistance(int64_t first, int64_t second) const {
    const auto a = speakerCentroidEmbeddings.find(static_cast<int>(first));
    const auto b = speakerCentroidEmbeddings.find(static_cast<int>(second));
    if (a == speakerCentroidEmbeddings.end() || b == speakerCentroidEmbeddings.end()) return std::nullopt;
    // Empty centroids or centroids of different lengths give no distance rather than calling
    // cosineDistance.
    if (a->second.empty() || b->second.empty() || a->second.size() != b->second.size()) return std::nullopt;
    return cosineDistance(a->second, b->second);
}

std::optional<DiarizationResult::NearestSpeaker>
DiarizationResult::nearestSpeakerCentroid(std::span<const float> embedding) const {
    if (embedding.empty()) return std::nullopt;
    std::optional<NearestSpeaker> best;
    // The map iterates ids in ascending order, and the strict comparison below keeps the first of
    // equal distances. Centroids whose length differs from the embedding are ignored; if none
    // match, the result is none.
    for (const auto &[id, centroid] : speakerCentroidEmbeddings) {
        if (centroid.size() != embedding.size()) continue;
        const float distance = cosineDistance(embedding, centroid);
        if (!best || distance < best->distance) best = NearestSpeaker{id, distance};
    }
    return best;
}

} // namespace voxtrel
