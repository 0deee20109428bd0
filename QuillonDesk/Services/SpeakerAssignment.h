#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"
#include "QuillonDesk/Services/DetectedSpeakerInterval.h"

#include <QList>

#include <vector>

namespace voxtrel {
struct DiarizationResult;
}

namespace quillon {

/// Joins who-speaks-when with the transcript: pure functions, no service state.
struct SpeakerAssignment {
    /// The label of a speaker index: "Speaker " and the index plus one.
    static QString label(int64_t speakerID);

    /// The result's single-speaker segments as intervals, in the result's order; segments with
    /// several speakers or none are left out.
    static std::vector<DetectedSpeakerInterval> speakerIntervals(const voxtrel::DiarizationResult &result);

    /// Every segment gets the label of the interval that overlaps it most (the earlier interval on
    /// ties), or, when none overlaps it by a positive length, of the interval nearest to its
    /// midpoint (again the earlier on ties). No intervals: the segments come back unchanged.
    static QList<TranscriptSegment> assignSpeakers(const QList<TranscriptSegment> &segments,
                                                   const std::vector<DetectedSpeakerInterval> &intervals);
};

} // namespace quillon
