#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

/// Writes exact samples to a RIFF/WAVE file, so that tests know every sample a reader must return.
struct WavFile {
    enum class Encoding { pcm16, float32 };

    /// `interleaved` holds frames of `channels` samples each, in [-1, 1].
    static void write(const std::filesystem::path &path, const std::vector<float> &interleaved, int sampleRate,
                      int channels = 1, Encoding encoding = Encoding::float32);

    /// A sine tone of `seconds` at `frequency` Hz, mono.
    static std::vector<float> sine(double frequency, double seconds, int sampleRate, float amplitude = 0.5f);
};

} // namespace testsupport
