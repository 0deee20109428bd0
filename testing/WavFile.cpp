/*
 * Writes interleaved float samples, mono or multichannel, to a WAV file with a canonical 44-byte
 * header, as 16-bit PCM or 32-bit float, and makes sine tones to fill it. put16 and put32 write
 * the header fields in little-endian byte order.
 */
#include "testing/WavFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace testsupport {

namespace {

void put16(std::ofstream &out, uint16_t value) {
    const char bytes[2] = {char(value & 0xff), char(value >> 8)};
    out.write(bytes, 2);
}

void put32(std::ofstream &out, uint32_t value) {
    const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char(value >> 24)};
    out.write(bytes, 4);
}

} // namespace

void WavFile::write(const std::filesystem::path &path, const std::vector<float> &interleaved, int sampleRate,
                    int channels, Encoding encoding) {
    // The interleaved samples must divide evenly into frames, so 10 samples with 3 channels are
    // refused.
    if (channels <= 0 || sampleRate <= 0 || interleaved.size() % size_t(channels) != 0) {
        throw std::invalid_argument("WavFile::write: inconsistent sample layout");
    }
    const uint16_t bytesPerSample = encoding == Encoding::pcm16 ? 2 : 4;
    const uint32_t dataBytes = uint32_t(interleaved.size() * bytesPerSample);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and
    // 8 of the data header, hence 36 plus the data.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, encoding == Encoding::pcm16 ? 1 : 3); // PCM or IEEE float
    put16(out, uint16_t(channels));
    put32(out, uint32_t(sampleRate));
    // Byte rate, for example 48000 Hz × 2 channels × 2 bytes = 192000.
    put32(out, uint32_t(sampleRate) * channels * bytesPerSample);
    put16(out, uint16_t(channels * bytesPerSample));
    put16(out, uint16_t(bytesPerSample * 8));
    out.write("data", 4);
    put32(out, dataBytes);
    if (encoding == Encoding::float32) {
        // The floats' bytes go out as they lie in memory.
        out.write(reinterpret_cast<const char *>(interleaved.data()), std::streamsize(dataBytes));
    } else {
        for (float sample : interleaved) {
            // Out-of-range samples are clamped, then scaled by 32767, so 1.0 becomes 32767 and
            // -1.0 becomes -32767.
            const float clamped = std::clamp(sample, -1.0f, 1.0f);
            put16(out, uint16_t(int16_t(std::lround(clamped * 32767.0f))));
        }
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<float> WavFile::sine(double frequency, double seconds, int sampleRate, float amplitude) {
    // The sample count is rounded, so 0.1 s at 44100 Hz gives 4410 samples.
    const auto count = size_t(std::llround(seconds * sampleRate));
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / sampleRate));
    }
    return samples;
}

} // namespace testsupport
