#pragma once

#include "VentrixCore/Core/Protected.h"
#include "platform/ml/MLComputeUnits.h"
#include "platform/ml/MLModel.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace voxtrel {

/// The PLDA projector: maps speaker embeddings into the PLDA space in which VBx clusters. It also
/// carries that space's across-class variances (the VBx table) in its description metadata, one
/// positive value per PLDA dimension, so that the table always matches the projection.
class PLDAEmbedderModel {
public:
    /// Metadata key of the variance table: a JSON array of numbers.
    static constexpr const char *varianceMetadataKey = "vbx_phi";

    PLDAEmbedderModel(std::filesystem::path modelURL,
                      platform::ml::MLComputeUnits computeUnits = platform::ml::MLComputeUnits::cpuOnly);

    /// Loads and checks the model ("embeddings" in, "plda_embeddings" [1, M, 128] out, the table in
    /// its metadata); throws VoxtrelError for a model that lacks any of them.
    void loadModel(bool prewarm);
    void unloadModel() { model_.set(nullptr); }
    std::shared_ptr<const platform::ml::MLModel> model() const { return model_.get(); }

    /// The variance table of the loaded (or prewarmed) model; empty before the first load.
    std::vector<float> phi() const { return phi_.get(); }

    const std::filesystem::path &modelURL() const { return modelURL_; }

private:
    std::filesystem::path modelURL_;
    platform::ml::MLComputeUnits computeUnits_;
    ventrix::Protected<std::shared_ptr<const platform::ml::MLModel>> model_;
    ventrix::Protected<std::vector<float>> phi_;
};

} // namespace voxtrel
