#include "Murmelo/Engine/SeekClips.h"

#include "Murmelo/Engine/WhisperError.h"

#include <cmath>

namespace murmelo {

void checkClipTimestamps(const DecodingOptions &options) {
    for (float seconds : options.clipTimestamps) {
        if (!std::isfinite(seconds * 16000.0f))
            throw WhisperError::transcriptionFailed("The clip times must be finite numbers of seconds.");
    }
}

std::vector<SeekClip> prepareSeekClips(const DecodingOptions &options, int64_t contentLength) {
    // The engine refuses clip times that are no number of seconds at all; the shared cut below
    // only has to clamp and order what is left.
    checkClipTimestamps(options);
    return prepareSeekClips(contentLength, options.clipTimestamps);
}

} // namespace murmelo
