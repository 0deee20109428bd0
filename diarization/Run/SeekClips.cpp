#include "diarization/Run/SeekClips.h"

#include "diarization/VoxtrelError.h"

#include <algorithm>
#include <cmath>

namespace voxtrel {

std::vector<SeekClip> prepareSeekClips(int64_t audioLength, const PyannoteDiarizationOptions *options) {
    std::vector<int64_t> points;
    if (options) {
        for (float seconds : options->clipTimestamps) {
            const float samples = seconds * 16000.0f;
            // Finite and inside the range of a sample index, so the conversion cannot overflow.
            if (!std::isfinite(samples) || std::fabs(samples) > 9.0e18f)
                throw VoxtrelError(VoxtrelError::Kind::generic,
                                   "The clip times must be finite numbers of seconds within the audio.");
            points.push_back(static_cast<int64_t>(std::round(samples)));
        }
    }
    if (points.empty()) points.push_back(0);
    const size_t given = points.size();
    if (points.size() % 2 == 1) points.push_back(audioLength);
    std::vector<SeekClip> clips;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        // A last start past the end of the audio simply leaves nothing to diarize.
        if (i + 1 < given && points[i + 1] < points[i])
            throw VoxtrelError(VoxtrelError::Kind::generic, "Each clip must end after it starts.");
        const int64_t start = std::clamp<int64_t>(points[i], 0, audioLength);
        const int64_t end = std::clamp<int64_t>(points[i + 1], 0, audioLength);
        if (end > start) clips.emplace_back(start, end);
    }
    return clips;
}

} // namespace voxtrel
