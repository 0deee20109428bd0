#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioFormat.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace platform::media {

/// Writes non-interleaved float audio to a RIFF/WAVE file of 32-bit float samples (interleaved on
/// disk), the lossless format every reader of this layer takes. The header's sizes are written
/// when the file is closed (explicitly or by the destructor).
class WaveFileWriter {
public:
    /// Creates (or replaces) the file. Throws MediaError(openFailed) when it cannot be created.
    WaveFileWriter(const std::filesystem::path &path, AudioFormat format);
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter &) = delete;
    WaveFileWriter &operator=(const WaveFileWriter &) = delete;

    const AudioFormat &format() const { return format_; }
    int64_t framesWritten() const { return frames_; }

    /// Appends the buffer's frames; its format must be the file's. Throws MediaError.
    void write(const AudioBuffer &buffer);
    /// Completes the header and closes the file. Throws MediaError when that fails.
    void close();

private:
    std::filesystem::path path_;
    AudioFormat format_;
    std::ofstream out_;
    int64_t frames_ = 0;
    bool closed_ = false;
};

} // namespace platform::media
