#include "platform/media/AudioFileWriter.h"

#include "platform/media/MediaError.h"

namespace platform::media {

AudioFileWriter::AudioFileWriter(const std::filesystem::path &path, AudioFormat format) : path_(path), format_(format) {
    throw MediaError(MediaError::Kind::openFailed, "not built yet");
}
AudioFileWriter::~AudioFileWriter() = default;
void AudioFileWriter::write(const AudioBuffer &) {}
void AudioFileWriter::close() {}

} // namespace platform::media
