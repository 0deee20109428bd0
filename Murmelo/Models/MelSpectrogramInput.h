#pragma once

#include "platform/ml/MLFeatureProvider.h"

namespace murmelo {

/// Input of the mel-spectrogram model: one window of samples.
class MelSpectrogramInput : public platform::ml::MLFeatureProvider {
public:
    explicit MelSpectrogramInput(platform::ml::MLMultiArray audio);

    platform::ml::MLMultiArray audio;

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override;
};

} // namespace murmelo
