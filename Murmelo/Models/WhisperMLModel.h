#pragma once

#include "platform/ml/MLComputeUnits.h"
#include "platform/ml/MLModel.h"

#include <filesystem>
#include <memory>

namespace murmelo {

/// Loading and unloading shared by the engine's three model stages (mel, encoder, decoder).
class WhisperMLModel {
public:
    virtual ~WhisperMLModel() = default;

    /// The loaded model, or nothing.
    virtual std::shared_ptr<platform::ml::MLModel> model() const = 0;
    virtual void setModel(std::shared_ptr<platform::ml::MLModel> model) = 0;

    /// Loads the compiled model at `modelPath` for the given compute units. In prewarm mode the
    /// model is loaded only to prepare it and released at once (`model` stays empty). A failed load
    /// throws platform::ml::MLError and leaves `model` as it was.
    virtual void loadModel(const std::filesystem::path &modelPath, platform::ml::MLComputeUnits computeUnits,
                           bool prewarmMode = false);
    virtual void unloadModel();

    /// True while a model is loaded.
    bool isModelLoaded() const { return model() != nullptr; }
};

} // namespace murmelo
