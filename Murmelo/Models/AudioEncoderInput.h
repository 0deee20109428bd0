#pragma once

#include "platform/ml/MLFeatureProvider.h"

namespace murmelo {

/// Input of the audio encoder: the window's mel spectrogram.
class AudioEncoderInput : public platform::ml::MLFeatureProvider {
public:
    explicit AudioEncoderInput(platform::ml::MLMultiArray melspectrogram_features);

    platform::ml::MLMultiArray melspectrogram_features;

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override;
};

} // namespace murmelo
