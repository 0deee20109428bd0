/*
 * Turns diarization segments into speaker intervals and labels transcript segments from them. Each
 * segment takes the interval it overlaps most; if none overlaps it, it takes the interval nearest
 * to its midpoint.
 */
#include "QuillonDesk/Services/SpeakerAssignment.h"

#include "diarization/Results/DiarizationResult.h"

#include <algorithm>

namespace quillon {

// Indices are zero-based, so speakerID 0 gives "Speaker 1".
QString SpeakerAssignment::label(int64_t speakerID) { return QStringLiteral("Speaker %1").arg(speakerID + 1); }

std::vector<DetectedSpeakerInterval> SpeakerAssignment::speakerIntervals(const voxtrel::DiarizationResult &result) {
    std::vector<DetectedSpeakerInterval> intervals;
    intervals.reserve(result.segments.size());
    for (const auto &segment : result.segments) {
        if (const auto id = segment.speaker().speakerId()) {
            intervals.push_back({*id, double(segment.startTime()), double(segment.endTime())});
        }
    }
    return intervals;
}

QList<TranscriptSegment> SpeakerAssignment::assignSpeakers(const QList<TranscriptSegment> &segments,
                                                           const std::vector<DetectedSpeakerInterval> &intervals) {
    // Also required below: `intervals.front()` needs at least one interval.
    if (intervals.empty()) return segments;
    QList<TranscriptSegment> labelled;
    labelled.reserve(segments.size());
    for (const auto &segment : segments) {
        const double start = segment.startTime;
        const double end = segment.endTime;
        const auto overlap = [&](const DetectedSpeakerInterval &interval) {
            return std::min(interval.endTime, end) - std::max(interval.startTime, start);
        };
        // Strictly greater replaces, so the earlier interval wins ties.
        const DetectedSpeakerInterval *chosen = &intervals.front();
        // Disjoint intervals give a negative overlap, which is clamped to zero so that a farther
        // one cannot rank above a nearer one. Segment 2–4 s with intervals 0–3 and 3–6: both
        // overlap by 1, so the first is kept.
        double bestOverlap = std::max(0.0, overlap(*chosen));
        for (size_t i = 1; i < intervals.size(); ++i) {
            const double candidate = std::max(0.0, overlap(intervals[i]));
            if (candidate > bestOverlap) {
                bestOverlap = candidate;
                chosen = &intervals[i];
            }
        }
        // Uses the raw overlap: an interval that only touches the segment (end equal to start)
        // gives 0 and falls to the midpoint rule. So does a zero-length segment, such as 2–2
        // inside 1–3, which then gets distance 0 to that interval.
        if (!(overlap(*chosen) > 0)) {
            const double middle = (start + end) * 0.5;
            const auto distance = [&](const DetectedSpeakerInterval &interval) {
                if (middle < interval.startTime) return interval.startTime - middle;
                if (middle > interval.endTime) return middle - interval.endTime;
                // The midpoint lies inside the interval.
                return 0.0;
            };
            chosen = &intervals.front();
            double nearest = distance(*chosen);
            for (size_t i = 1; i < intervals.size(); ++i) {
                const double candidate = distance(intervals[i]);
                if (candidate < nearest) {
                    nearest = candidate;
                    chosen = &intervals[i];
                }
            }
        }
        // The copy keeps times, text and id; only the speaker is replaced.
        TranscriptSegment copy = segment;
        copy.speaker = label(chosen->speakerID);
        labelled.push_back(std::move(copy));
    }
    return labelled;
}

} // namespace quillon
