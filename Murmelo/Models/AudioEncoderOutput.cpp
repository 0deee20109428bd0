/*
 * Wraps the encoder's outputs behind one provider: either the prediction's own provider or a
 * dictionary built from a given array, so reads go through featureValue either way.
 */
#include "Murmelo/Models/AudioEncoderOutput.h"

#include "Murmelo/Engine/WhisperError.h"

namespace murmelo {

AudioEncoderOutput::AudioEncoderOutput(std::shared_ptr<const platform::ml::MLFeatureProvider> provider) : provider_(std::move(provider)) {}

AudioEncoderOutput::AudioEncoderOutput(platform::ml::MLMultiArray encoder_output_embeds) {
    std::map<std::string, platform::ml::MLMultiArray> features;
    features.emplace("encoder_output_embeds", std::move(encoder_output_embeds));

    provider_ = std::make_shared<platform::ml::MLDictionaryFeatureProvider>(std::move(features));
}

platform::ml::MLMultiArray AudioEncoderOutput::encoder_output_embeds() const {
    auto value = provider_->featureValue("encoder_output_embeds");
    if (!value) throw WhisperError::decodingFailed("Model output \"encoder_output_embeds\" is missing");
    // The array is moved out of this call's own optional, leaving the provider untouched.
    return std::move(*value);
}


} // namespace murmelo
