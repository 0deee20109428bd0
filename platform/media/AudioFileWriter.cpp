/*
 * Builds a Core Audio Format header by hand, appends interleaved float frames through a raw file
 * descriptor, and on close patches the data chunk's size in place. The constructor writes the
 * whole header and remembers where the data size sits; `write` interleaves each buffer into a
 * reused scratch vector and appends it; `close` overwrites the size with `pwrite` and closes the
 * descriptor. Calls must go constructor, any number of writes, then `close` (or the destructor).
 */
#include "platform/media/AudioFileWriter.h"

#include "platform/media/MediaError.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform::media {

namespace {

// Appends the low `bytes` bytes of `value`, most significant first; value 32 with 8 bytes pushes
// seven zeros, then 32.
void putBigEndian(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

void putTag(std::vector<uint8_t> &out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

/// Writes all of `size` bytes; false when the disk refuses.
bool writeAll(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    // `::write` may accept fewer bytes than asked, so the loop advances by what it took; EINTR
    // retries, and any other error leaves errno for `systemReason`.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

// Reads errno, so it must run before any other call that may change it; that is why the reason is
// saved before `::close`.
std::string systemReason() { return std::strerror(errno); }

} // namespace

AudioFileWriter::AudioFileWriter(const std::filesystem::path &path, AudioFormat format) : path_(path), format_(format) {
    if (!format.isValid()) throw std::invalid_argument("The recording format needs a sample rate and at least one channel.");
    // Exclusive and owner-only: an existing file or a link planted at the path is never followed.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw MediaError(MediaError::Kind::openFailed, "The recording file could not be created: " + systemReason());

    std::vector<uint8_t> header;
    putTag(header, "caff");
    putBigEndian(header, 1, 2); // file version
    putBigEndian(header, 0, 2); // flags
    putTag(header, "desc");
    // The desc chunk body is 8 (rate) + 4 (format id) + 4 (flags) + 4 × 4 (packet, frames,
    // channels, bits) = 32 bytes.
    putBigEndian(header, 32, 8);
    putBigEndian(header, std::bit_cast<uint64_t>(format.sampleRate), 8);
    putTag(header, "lpcm");
    putBigEndian(header, 1 | 2, 4); // float, little-endian samples
    // 4 bytes per float sample times the channels; stereo gives 8.
    putBigEndian(header, uint64_t(4 * format.channelCount), 4); // bytes per packet
    putBigEndian(header, 1, 4);                                 // frames per packet
    putBigEndian(header, uint64_t(format.channelCount), 4);
    putBigEndian(header, 32, 4); // bits per channel
    putTag(header, "data");
    // Header so far: 8 (file header) + 12 (desc tag and size) + 32 (desc body) + 4 (data tag) =
    // 56, where `close` later writes the real size.
    dataSizeOffset_ = int64_t(header.size());
    putBigEndian(header, ~uint64_t(0), 8); // -1: the data runs to the end of the file until closed
    // The edit count belongs to the data chunk, which is why `close` adds 4 to the size.
    putBigEndian(header, 0, 4);            // edit count
    if (!writeAll(fd_, header.data(), header.size())) {
        const std::string reason = systemReason();
        ::close(fd_);
        fd_ = -1;
        std::error_code ignored;
        // Removing the partial file lets a later attempt at the same path pass `O_EXCL`.
        std::filesystem::remove(path, ignored);
        throw MediaError(MediaError::Kind::openFailed, "The recording file could not be created: " + reason);
    }
}

AudioFileWriter::~AudioFileWriter() {
    try {
        close();
    } catch (...) {
        // A destructor cannot report; the file still reads to its end.
    }
}

void AudioFileWriter::write(const AudioBuffer &buffer) {
    if (fd_ < 0) throw MediaError(MediaError::Kind::captureFailed, "The recording file is closed.");
    // Exact comparison of rate and channel count through the defaulted `==`.
    if (!(buffer.format() == format_)) {
        throw MediaError(MediaError::Kind::formatUnsupported, "The audio does not have the recording file's format.");
    }
    const uint32_t frames = buffer.frameLength();
    const int channels = format_.channelCount;
    // Reused across writes, so it allocates only when a buffer is bigger than any before.
    interleaved_.resize(size_t(frames) * size_t(channels));
    for (int c = 0; c < channels; ++c) {
        const float *source = buffer.channel(c);
        // Sample i of channel c goes to index i × channels + c; in stereo, frame 3's second
        // channel lands at 7.
        for (uint32_t i = 0; i < frames; ++i) interleaved_[size_t(i) * size_t(channels) + size_t(c)] = source[i];
    }
    static_assert(std::endian::native == std::endian::little, "samples are written as the machine holds them");
    // The offset before the write lets a partial write be cut back.
    const off_t before = ::lseek(fd_, 0, SEEK_CUR);
    if (!writeAll(fd_, interleaved_.data(), interleaved_.size() * sizeof(float))) {
        const std::string reason = systemReason();
        // Drop a torn buffer so that the file keeps whole frames.
        if (before >= 0 && ::ftruncate(fd_, before) == 0) ::lseek(fd_, before, SEEK_SET);
        throw MediaError(MediaError::Kind::captureFailed, "The recording could not be written: " + reason);
    }
    // Counted only after the whole buffer is on disk.
    framesWritten_ += frames;
}

void AudioFileWriter::close() {
    // A second `close`, including the destructor's, does nothing.
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared before anything can throw, so a failed close is not retried and later writes throw.
    fd_ = -1;
    std::vector<uint8_t> size;
    // 4 for the edit count plus 4 bytes per sample; 1000 stereo frames give 4 + 8000 = 8004.
    putBigEndian(size, uint64_t(4 + framesWritten_ * 4 * format_.channelCount), 8);
    const bool sized = ::pwrite(fd, size.data(), size.size(), dataSizeOffset_) == ssize_t(size.size());
    const bool closed = ::close(fd) == 0;
    if (!sized || !closed) throw MediaError(MediaError::Kind::captureFailed, "The recording could not be completed: " + systemReason());
}

} // namespace platform::media
