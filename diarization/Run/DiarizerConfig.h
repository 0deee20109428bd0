#pragma once

#include "diarization/Clustering/VBxClustering.h"
#include "diarization/Models/PyannoteModels.h"
#include "diarization/Models/SpeakerEmbedderModel.h"
#include "diarization/Models/SpeakerSegmenterModel.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace voxtrel {

/// What one diarizer works with: the shared loaded models and its own clusterer.
struct DiarizerConfig {
    std::shared_ptr<SpeakerSegmenterModel> segmenterModel;
    std::shared_ptr<SpeakerEmbedderModel> embedderModel;
    /// Collects the run's embeddings and clusters them.
    std::shared_ptr<VBxClustering> clusterer;
    /// Embedding workers per clip; none chooses one per 30 seconds of the clip (2 to 8).
    std::optional<int64_t> concurrentEmbedderWorkers;
    /// The loaded set the configuration was made from.
    std::shared_ptr<const PyannoteModels> models;
};

} // namespace voxtrel
