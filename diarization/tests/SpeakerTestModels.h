#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace voxtrel::testing {

/// Small speaker models with the real feature names and geometry whose behaviour is known: the
/// segmenter tells speakers apart by the loudness of a tone (speaker k speaks with amplitude
/// `speakerAmplitude(k)`; one more loudness stands for speakers 0 and 1 at once, marked as overlap),
/// the embedder turns the loudness of a speaker's masked frames (those without overlap) into a bump
/// vector that is nearly orthogonal between speakers, and the PLDA projector is a fixed random
/// linear map to 128 values carrying a variance table.
struct SpeakerModelSpec {
    int64_t windows = 21;
    int64_t windowSamples = 160000;
    int64_t framesPerWindow = 589;
    int64_t localSpeakers = 3;
    int64_t maskRows = 63;
    int64_t embeddingSize = 32;
    bool segmenterOverlapOutput = true;
    bool embedderOutput = true;
    bool withPlda = true;
    bool pldaVarianceTable = true;
    /// Write the segmenter in the package form instead of a compiled folder.
    bool segmenterAsPackage = false;
};

/// Writes the four models below `modelFolder` in the layout the loader expects.
void writeSpeakerModels(const std::filesystem::path &modelFolder, const SpeakerModelSpec &spec = {});

/// Stand-ins for a speaker in the tones below: nobody, and speakers 0 and 1 at once.
inline constexpr int silence = -1;
inline constexpr int bothFirstSpeakers = -2;

float speakerAmplitude(int speaker);

/// A tone of speaker `speaker` for `seconds` (16 kHz), silence, or both first speakers at once.
std::vector<float> speakerTone(int speaker, double seconds);

/// Consecutive turns: (speaker, seconds) pairs.
std::vector<float> speakerTurns(const std::vector<std::pair<int, double>> &turns);

} // namespace voxtrel::testing
