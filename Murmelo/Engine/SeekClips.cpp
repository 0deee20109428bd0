#include "Murmelo/Engine/SeekClips.h"

#include "Murmelo/Engine/WhisperError.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

std::vector<SeekClip> prepareSeekClips(const DecodingOptions &options, int64_t contentLength) {
    std::vector<int64_t> points;
    points.reserve(options.clipTimestamps.size() + 1);
    for (float seconds : options.clipTimestamps) {
        const float samples = seconds * 16000.0f;
        // Finite and within the range of a sample index, so the conversion is defined.
        if (!std::isfinite(samples) || std::fabs(samples) > 9.0e18f)
            throw WhisperError::transcriptionFailed("The clip times must be finite numbers of seconds.");
        points.push_back(static_cast<int64_t>(std::round(samples)));
    }
    if (points.empty()) points.push_back(0);
    if (points.size() % 2 == 1) points.push_back(contentLength);
    std::vector<SeekClip> clips;
    const int64_t length = std::max<int64_t>(contentLength, 0);
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        const int64_t start = std::clamp<int64_t>(points[i], 0, length);
        const int64_t end = std::clamp<int64_t>(points[i + 1], 0, length);
        if (end > start) clips.emplace_back(start, end);
    }
    return clips;
}

} // namespace murmelo
