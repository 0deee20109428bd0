#pragma once

#include "VentrixCore/Core/ModelInfo.h"

#include <optional>
#include <string>

namespace voxtrel {

/// The catalogue entries of the speaker models: their folders in the model repository and the
/// processors they run on.
struct SpeakerModelCatalog {
    static ventrix::ModelInfo segmenter(std::optional<std::string> version = std::nullopt,
                                        std::optional<std::string> variant = std::nullopt,
                                        platform::ml::MLComputeUnits computeUnits = platform::ml::MLComputeUnits::cpuOnly);
    static ventrix::ModelInfo embedder(
        std::optional<std::string> version = std::nullopt, std::optional<std::string> variant = std::nullopt,
        platform::ml::MLComputeUnits computeUnits = platform::ml::MLComputeUnits::cpuAndNeuralEngine);
    /// The PLDA projector's entry (the clusterer folder).
    static ventrix::ModelInfo plda();
};

} // namespace voxtrel
