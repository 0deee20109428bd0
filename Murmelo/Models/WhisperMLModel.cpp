/*
 * Loads and unloads the stage's model through the subclass's setModel hook.
 */
#include "Murmelo/Models/WhisperMLModel.h"

namespace murmelo {

void WhisperMLModel::loadModel(const std::filesystem::path &modelPath, platform::ml::MLComputeUnits computeUnits,
                               bool prewarmMode) {
    platform::ml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    auto loaded = std::make_shared<platform::ml::MLModel>(modelPath, configuration);
    // Prewarm mode drops the fresh model and also clears any model held before.
    setModel(prewarmMode ? nullptr : std::move(loaded));
}

void WhisperMLModel::unloadModel() { setModel(nullptr); }

} // namespace murmelo
