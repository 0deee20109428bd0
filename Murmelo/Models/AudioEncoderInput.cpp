/*
 * Presents one spectrogram to the encoder model under the single feature name
 * "melspectrogram_features".
 */
#include "Murmelo/Models/AudioEncoderInput.h"

namespace murmelo {

AudioEncoderInput::AudioEncoderInput(platform::ml::MLMultiArray melspectrogram_features)
    : melspectrogram_features(std::move(melspectrogram_features)) {}

std::set<std::string> AudioEncoderInput::featureNames() const { return {"melspectrogram_features"}; }

std::optional<platform::ml::MLMultiArray> AudioEncoderInput::featureValue(const std::string &name) const {
    // Any other name yields nothing rather than an error.
    if (name == "melspectrogram_features") return melspectrogram_features;
    return std::nullopt;
}

} // namespace murmelo
