/*
 * Exposes one window of samples to the mel model as its only feature, named "audio"; other names
 * return nothing.
 */
#include "Murmelo/Models/MelSpectrogramInput.h"

namespace murmelo {

MelSpectrogramInput::MelSpectrogramInput(platform::ml::MLMultiArray audio)
    : audio(std::move(audio)) {}

std::set<std::string> MelSpectrogramInput::featureNames() const { return {"audio"}; }

std::optional<platform::ml::MLMultiArray> MelSpectrogramInput::featureValue(const std::string &name) const {
    if (name == "audio") return audio;
    return std::nullopt;
}

} // namespace murmelo
