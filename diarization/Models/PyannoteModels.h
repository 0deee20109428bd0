#pragma once

#include "VentrixCore/Core/ModelInfo.h"
#include "diarization/Models/SpeakerEmbedderModel.h"
#include "diarization/Models/SpeakerSegmenterModel.h"
#include "diarization/PyannoteConfig.h"

#include <memory>
#include <vector>

namespace voxtrel {

/// A loaded set of speaker models, shared by every diarization run over it.
struct PyannoteModels {
    std::shared_ptr<SpeakerSegmenterModel> segmenter;
    /// The embedder, holding the pre-embedder and the PLDA projector.
    std::shared_ptr<SpeakerEmbedderModel> embedder;
    std::shared_ptr<const PyannoteConfig> config;
    ventrix::ModelInfo segmenterModelInfo;
    ventrix::ModelInfo embedderModelInfo;
    ventrix::ModelInfo pldaModelInfo;

    /// Segmenter, embedder and PLDA entries, in that order.
    std::vector<ventrix::ModelInfo> modelInfos() const {
        return {segmenterModelInfo, embedderModelInfo, pldaModelInfo};
    }
};

} // namespace voxtrel
