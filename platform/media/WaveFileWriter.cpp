/*
 * Writes 32-bit float WAVE files. The constructor writes a 44-byte header with a zero data length,
 * write appends each buffer's frames interleaved and counts them, and close seeks back to rewrite
 * the header with the real sizes. Writes after close fail, and the destructor closes without
 * throwing.
 */
#include "platform/media/WaveFileWriter.h"

#include "platform/media/MediaError.h"

#include <cmath>
#include <limits>
#include <vector>

namespace platform::media {

namespace {

constexpr uint16_t floatFormatTag = 3; // IEEE float
constexpr uint32_t headerBytes = 44;

void put16(std::ostream &out, uint16_t value) {
    // Little-endian: 0x0102 is written as 0x02 and then 0x01.
    const char bytes[2] = {char(value & 0xff), char(value >> 8)};
    out.write(bytes, 2);
}

void put32(std::ostream &out, uint32_t value) {
    const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char(value >> 24)};
    out.write(bytes, 4);
}

void writeHeader(std::ostream &out, AudioFormat format, uint64_t dataBytes) {
    const auto channels = uint16_t(format.channelCount);
    const auto rate = uint32_t(std::lround(format.sampleRate));
    // The length is capped so that the RIFF size, 36 + data, still fits in 32 bits; for longer
    // data the header states the cap.
    const auto data = uint32_t(std::min<uint64_t>(dataBytes, std::numeric_limits<uint32_t>::max() - headerBytes));
    out.write("RIFF", 4);
    put32(out, 36 + data);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, floatFormatTag);
    put16(out, channels);
    put32(out, rate);
    // Four bytes per sample: 48000 Hz stereo gives 384000 bytes per second and 8-byte frames.
    put32(out, rate * channels * 4);
    put16(out, uint16_t(channels * 4));
    put16(out, 32);
    out.write("data", 4);
    put32(out, data);
}

} // namespace

WaveFileWriter::WaveFileWriter(const std::filesystem::path &path, AudioFormat format) : path_(path), format_(format) {
    if (!format.isValid()) throw MediaError(MediaError::Kind::formatUnsupported, "The audio format cannot be written.");
    out_.open(path, std::ios::binary | std::ios::trunc);
    // The header is written only when the file opened; the check below then catches a failed open
    // and a failed header write alike.
    if (out_) writeHeader(out_, format_, 0);
    if (!out_) throw MediaError(MediaError::Kind::openFailed, "The audio file " + path.string() + " could not be created.");
}

WaveFileWriter::~WaveFileWriter() {
    try {
        close();
    } catch (const MediaError &) {
        // A destructor cannot report; callers that care call close() themselves.
    }
}

void WaveFileWriter::write(const AudioBuffer &buffer) {
    if (closed_) throw MediaError(MediaError::Kind::openFailed, "The audio file " + path_.string() + " is already closed.");
    if (!(buffer.format() == format_)) {
        throw MediaError(MediaError::Kind::formatUnsupported, "The audio buffer does not match the file's format.");
    }
    const uint32_t frames = buffer.frameLength();
    const int channels = format_.channelCount;
    // One channel needs no interleaving, so its samples go out straight from the buffer.
    if (channels == 1) {
        out_.write(reinterpret_cast<const char *>(buffer.channel(0)), std::streamsize(frames) * 4);
    } else {
        std::vector<float> interleaved(size_t(frames) * size_t(channels));
        for (int c = 0; c < channels; ++c) {
            const float *samples = buffer.channel(c);
            // Frame i of channel c lands at i × channels + c: for stereo, L0 R0 L1 R1 and so on.
            for (uint32_t i = 0; i < frames; ++i) interleaved[size_t(i) * channels + c] = samples[i];
        }
        out_.write(reinterpret_cast<const char *>(interleaved.data()), std::streamsize(interleaved.size() * 4));
    }
    if (!out_) throw MediaError(MediaError::Kind::openFailed, "The audio file " + path_.string() + " could not be written.");
    frames_ += frames;
}

void WaveFileWriter::close() {
    if (closed_) return;
    // Marked closed first, so a close that throws is not retried by later calls or by the
    // destructor.
    closed_ = true;
    out_.seekp(0);
    writeHeader(out_, format_, uint64_t(frames_) * uint64_t(format_.channelCount) * 4);
    out_.close();
    if (out_.fail()) throw MediaError(MediaError::Kind::openFailed, "The audio file " + path_.string() + " could not be completed.");
}

} // namespace platform::media
