/*
 * Gives the mel model its named input and output. The input exposes one window under "audio". The
 * output reads "melspectrogram_features" from either the prediction's provider or a dictionary
 * built from a given array.
 */
#include "Murmelo/Models/MelFeatureProviders.h"

#include "Murmelo/Engine/WhisperError.h"

namespace murmelo {

MelSpectrogramInput::MelSpectrogramInput(platform::ml::MLMultiArray audio)
    : audio(std::move(audio)) {}

std::set<std::string> MelSpectrogramInput::featureNames() const { return {"audio"}; }

std::optional<platform::ml::MLMultiArray> MelSpectrogramInput::featureValue(const std::string &name) const {
    // Only the exact name "audio" returns the array; any other name returns nothing.
    if (name == "audio") return audio;
    return std::nullopt;
}

MelSpectrogramOutput::MelSpectrogramOutput(std::shared_ptr<const platform::ml::MLFeatureProvider> provider) : provider_(std::move(provider)) {}

MelSpectrogramOutput::MelSpectrogramOutput(platform::ml::MLMultiArray melspectrogram_features) {
    std::map<std::string, platform::ml::MLMultiArray> features;
    features.emplace("melspectrogram_features", std::move(melspectrogram_features));

    provider_ = std::make_shared<platform::ml::MLDictionaryFeatureProvider>(std::move(features));
}

platform::ml::MLMultiArray MelSpectrogramOutput::melspectrogram_features() const {
    auto value = provider_->featureValue("melspectrogram_features");
    // A missing output throws instead of returning an empty array.
    if (!value) throw WhisperError::decodingFailed("Model output \"melspectrogram_features\" is missing");
    return std::move(*value);
}

} // namespace murmelo
