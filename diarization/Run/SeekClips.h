#pragma once

#include "diarization/PyannoteDiarizationOptions.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace voxtrel {

/// A stretch of the input audio, in samples [first, second).
using SeekClip = std::pair<int64_t, int64_t>;

/// The stretches of a run: the options' clip timestamps (seconds, in start/end pairs; an odd last
/// start runs to the end of the audio), or the whole audio. Throws VoxtrelError (generic) for
/// timestamps that are not finite or a clip that ends before it starts; clips are limited to the
/// audio, and clips that are empty after that are dropped.
std::vector<SeekClip> prepareSeekClips(int64_t audioLength, const PyannoteDiarizationOptions *options);

} // namespace voxtrel
