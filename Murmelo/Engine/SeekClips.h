#pragma once

#include "Murmelo/Audio/SeekClips.h"
#include "Murmelo/Options/DecodingOptions.h"

#include <cstdint>
#include <vector>

namespace murmelo {

/// The options' clip timestamps (seconds, taken in pairs; an odd last start runs to the end) as
/// sample ranges inside audio of `contentLength` samples. No timestamps mean the whole audio.
/// Ranges are clamped to the audio and ranges left empty or reversed are dropped, so every clip
/// can be cut from the samples as it is. Throws `WhisperError` (transcriptionFailed) for a
/// timestamp that is not a finite number of seconds.
std::vector<SeekClip> prepareSeekClips(const DecodingOptions &options, int64_t contentLength);

/// Throws `WhisperError` (transcriptionFailed) when a clip timestamp is not a finite number of
/// seconds: NaN would otherwise stand for the whole audio and infinity for none of it.
void checkClipTimestamps(const DecodingOptions &options);

} // namespace murmelo
