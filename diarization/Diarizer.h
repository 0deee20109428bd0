#pragma once

#include "VentrixCore/Core/ModelState.h"
#include "diarization/DiarizationOptions.h"
#include "diarization/DiarizationProgressCallback.h"
#include "diarization/Results/DiarizationResult.h"

#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>

namespace voxtrel {

/// A diarization engine: where its models are, their state, and who speaks when in 16 kHz mono
/// audio. Blocking operations; a stop on `stop` ends them with ventrix::CancellationError.
class Diarizer {
public:
    virtual ~Diarizer() = default;
    virtual std::optional<std::filesystem::path> modelFolder() const = 0;
    virtual ventrix::ModelState modelState() const = 0;
    /// Makes the model files available locally.
    virtual void downloadModels(std::stop_token stop = {}) = 0;
    /// Loads the models (downloading first when needed).
    virtual void loadModels(std::stop_token stop = {}) = 0;
    /// Releases the models. Never fails.
    virtual void unloadModels() = 0;
    virtual DiarizationResult diarize(std::span<const float> audio, const DiarizationOptions *options,
                                      const DiarizationProgressCallback &progressCallback,
                                      std::stop_token stop = {}) = 0;
};

} // namespace voxtrel
