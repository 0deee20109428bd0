#pragma once

#include <QHashFunctions>

#include <cstdint>

namespace quillon {

/// One stretch of audio in which the diarization engine heard exactly one speaker.
struct DetectedSpeakerInterval {
    /// The engine's speaker index, counted from 0.
    int64_t speakerID = 0;
    /// Seconds from the start of the audio.
    double startTime = 0;
    double endTime = 0;

    bool operator==(const DetectedSpeakerInterval &) const = default;
};

inline size_t qHash(const DetectedSpeakerInterval &interval, size_t seed = 0) {
    return qHashMulti(seed, interval.speakerID, interval.startTime, interval.endTime);
}

} // namespace quillon
