#include "platform/media/AudioComposition.h"

#include "platform/media/AudioFile.h"

#include <cmath>

namespace platform::media {

MediaTime AudioComposition::durationOf(const std::filesystem::path &file) {
    const AudioFile audio(file);
    const auto rate = audio.fileFormat().sampleRate;
    // Sample rates are whole numbers; the length in frames at that rate is exact.
    return {audio.length(), int32_t(std::lround(rate))};
}

AudioComposition AudioComposition::ofFile(const std::filesystem::path &file) {
    AudioComposition composition;
    composition.append(file, durationOf(file));
    return composition;
}

void AudioComposition::append(std::filesystem::path file, MediaTime duration, MediaTime gap) {
    MediaTime start;
    if (!segments_.empty()) start = segments_.back().start + segments_.back().duration + gap;
    segments_.push_back({std::move(file), start, duration});
}

MediaTime AudioComposition::duration() const {
    if (segments_.empty()) return {};
    return segments_.back().start + segments_.back().duration;
}

} // namespace platform::media
