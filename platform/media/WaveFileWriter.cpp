#include "platform/media/WaveFileWriter.h"

#include "platform/media/MediaError.h"

namespace platform::media {

WaveFileWriter::WaveFileWriter(const std::filesystem::path &path, AudioFormat format) : path_(path), format_(format) {
    throw MediaError(MediaError::Kind::openFailed, "not built yet");
}

WaveFileWriter::~WaveFileWriter() = default;
void WaveFileWriter::write(const AudioBuffer &) {}
void WaveFileWriter::close() {}

} // namespace platform::media
