#pragma once

#include "platform/ml/MLDictionaryFeatureProvider.h"
#include "platform/ml/MLFeatureProvider.h"

#include <memory>

// The named inputs and outputs of the mel-spectrogram model.

namespace murmelo {

/// Input of the mel-spectrogram model: one window of samples.
class MelSpectrogramInput : public platform::ml::MLFeatureProvider {
public:
    explicit MelSpectrogramInput(platform::ml::MLMultiArray audio);

    platform::ml::MLMultiArray audio;

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override;
};

/// Output of the mel-spectrogram model.
class MelSpectrogramOutput : public platform::ml::MLFeatureProvider {
public:
    /// Holds the prediction's outputs.
    explicit MelSpectrogramOutput(std::shared_ptr<const platform::ml::MLFeatureProvider> provider);
    /// Builds the outputs from arrays.
    explicit MelSpectrogramOutput(platform::ml::MLMultiArray melspectrogram_features);

    const std::shared_ptr<const platform::ml::MLFeatureProvider> &provider() const { return provider_; }
    std::set<std::string> featureNames() const override { return provider_->featureNames(); }
    std::optional<platform::ml::MLMultiArray> featureValue(const std::string &name) const override {
        return provider_->featureValue(name);
    }

    /// Throws WhisperError (decodingFailed) when the prediction lacks it.
    platform::ml::MLMultiArray melspectrogram_features() const;

private:
    std::shared_ptr<const platform::ml::MLFeatureProvider> provider_;
};

} // namespace murmelo
