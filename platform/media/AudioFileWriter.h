#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioFormat.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace platform::media {

/// Writes 32-bit float audio to a new Core Audio Format (CAF) file, one buffer at a time, as a
/// recording arrives. The file is created exclusively (an existing file or a symbolic link at the
/// path is refused) and readable by its owner only, because recordings are the user's private data.
///
/// The data chunk's size is written when the file is closed; a file whose writer never closed
/// (a crash) still reads to its end, as CAF allows an open-ended data chunk.
///
/// One writer thread at a time: an `AudioFileWriter` is not safe for concurrent use.
class AudioFileWriter {
public:
    /// Creates `path` for `format` (interleaved little-endian float samples in the file). Throws
    /// MediaError(openFailed) when the file cannot be created, std::invalid_argument for an invalid
    /// format.
    AudioFileWriter(const std::filesystem::path &path, AudioFormat format);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    const std::filesystem::path &path() const { return path_; }
    const AudioFormat &format() const { return format_; }
    int64_t framesWritten() const { return framesWritten_; }

    /// Appends the buffer's frames. The buffer must have the writer's format. Throws
    /// MediaError(formatUnsupported) for another format and MediaError(captureFailed) when the
    /// disk refuses the data (nothing of the buffer is counted then).
    void write(const AudioBuffer &buffer);
    /// Writes the final data size and closes the file; later writes throw. Called by the destructor.
    void close();

private:
    std::filesystem::path path_;
    AudioFormat format_;
    int fd_ = -1;
    int64_t framesWritten_ = 0;
    int64_t dataSizeOffset_ = 0;
    std::vector<float> interleaved_;
};

} // namespace platform::media
