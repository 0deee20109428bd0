#include "platform/media/AudioComposition.h"

#include "platform/media/AudioFile.h"

#include <cmath>

namespace platform::media {

namespace {

/// `frames` at the file's own rate: sample rates are whole numbers, so the time is exact.
MediaTime framesOf(const AudioFile &audio, int64_t frames) { return {frames, int32_t(std::lround(audio.fileFormat().sampleRate))}; }

} // namespace

MediaTime AudioComposition::durationOf(const std::filesystem::path &file) {
    const AudioFile audio(file);
    return framesOf(audio, audio.length());
}

AudioComposition AudioComposition::ofFile(const std::filesystem::path &file) {
    const AudioFile audio(file);
    AudioComposition composition;
    // A video's sound that starts after its picture keeps its place, with silence before it, so
    // that a time in the composition is the same time in the file the user plays.
    composition.segments_.push_back({file, framesOf(audio, audio.startFrame()), framesOf(audio, audio.length())});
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
