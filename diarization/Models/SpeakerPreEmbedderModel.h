#pragma once

#include "VentrixCore/Core/Protected.h"
#include "platform/ml/MLComputeUnits.h"
#include "platform/ml/MLModel.h"

#include <filesystem>
#include <memory>

namespace voxtrel {

/// The pre-embedder: turns one chunk's whole audio into the features the embedder pools.
class SpeakerPreEmbedderModel {
public:
    SpeakerPreEmbedderModel(std::filesystem::path modelURL,
                            platform::ml::MLComputeUnits computeUnits = platform::ml::MLComputeUnits::cpuOnly);

    /// Loads and checks the model ("waveforms" in, "preprocessor_output_1" out).
    void loadModel(bool prewarm);
    void unloadModel() { model_.set(nullptr); }
    std::shared_ptr<const platform::ml::MLModel> model() const { return model_.get(); }

    /// Samples the model takes per chunk (dimension 1 of "waveforms"); 0 without a usable model.
    int64_t expectedWaveformLength() const;

    const std::filesystem::path &modelURL() const { return modelURL_; }

private:
    std::filesystem::path modelURL_;
    platform::ml::MLComputeUnits computeUnits_;
    ventrix::Protected<std::shared_ptr<const platform::ml::MLModel>> model_;
};

} // namespace voxtrel
