#pragma once

#include "VentrixCore/Core/Protected.h"
#include "diarization/Models/PLDAEmbedderModel.h"
#include "diarization/Models/SpeakerEmbedding.h"
#include "diarization/Models/SpeakerPreEmbedderModel.h"
#include "diarization/Models/SpeakerSegmenterOutput.h"
#include "platform/ml/MLComputeUnits.h"
#include "platform/ml/MLModel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace voxtrel {

/// Turns one chunk's segmenter output into speaker embeddings: the pre-embedder turns the chunk's
/// audio into features once, the embedder pools them for every window and active local speaker in
/// one pass (each selected by a frame mask row), and the optional PLDA projector maps every row into
/// the space VBx clusters in.
class SpeakerEmbedderModel {
public:
    SpeakerEmbedderModel(std::filesystem::path modelURL, platform::ml::MLComputeUnits computeUnits,
                         SpeakerPreEmbedderModel preprocessorModel, std::optional<PLDAEmbedderModel> pldaModel);

    /// Loads the PLDA projector (when present), the pre-embedder and the embedder, in that order,
    /// checking each description. With `prewarm` the models are released again.
    void loadModel(bool prewarm);
    /// Releases all three models.
    void unloadModel();
    bool isLoaded() const { return model_.get() != nullptr; }
    bool isPrewarmed() const { return prewarmed_.get() && !isLoaded(); }

    /// Mask rows the embedder takes (dimension 1 of "speaker_masks"); 0 without a usable model.
    int64_t speakerMaskCount() const;
    /// Frames per chunk of the embedder's masks (dimension 2 of "speaker_masks"); 0 without a model.
    int64_t maskFrameCount() const;

    const SpeakerPreEmbedderModel &preprocessorModel() const { return preprocessorModel_; }
    const std::optional<PLDAEmbedderModel> &pldaModel() const { return pldaModel_; }
    const std::filesystem::path &modelURL() const { return modelURL_; }

    /// The embeddings of every window and active local speaker of one chunk, in window order and,
    /// within a window, in speaker order. Safe to call for several chunks at once.
    std::vector<SpeakerEmbedding> embed(const SpeakerSegmenterOutput &segmenterOutput) const;

private:
    std::filesystem::path modelURL_;
    platform::ml::MLComputeUnits computeUnits_;
    ventrix::Protected<std::shared_ptr<const platform::ml::MLModel>> model_;
    ventrix::Protected<bool> prewarmed_{false};
    SpeakerPreEmbedderModel preprocessorModel_;
    std::optional<PLDAEmbedderModel> pldaModel_;
};

} // namespace voxtrel
