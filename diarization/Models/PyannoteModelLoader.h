#pragma once

#include "VentrixCore/Core/ModelLoader.h"
#include "VentrixCore/Core/Protected.h"
#include "diarization/Models/PyannoteModels.h"

#include <memory>

namespace voxtrel {

class PyannoteDiarizer;

/// Finds or downloads the speaker models, loads them as one set and keeps it.
class PyannoteModelLoader : public ventrix::ModelLoader {
public:
    PyannoteModelLoader(std::shared_ptr<const PyannoteConfig> config, ventrix::ModelInfo segmenterModelInfo,
                        ventrix::ModelInfo embedderModelInfo, ventrix::ModelInfo pldaModelInfo);

    std::optional<std::string> modelFolder() const override;
    /// The configured model folder as it is, or the repository folder once the three models' files
    /// are there (downloaded only when the configuration permits).
    std::string downloadModels(const ventrix::ModelDownloader &downloader,
                               const ventrix::ModelDownloader::ProgressCallback &progress,
                               std::stop_token stop) override;
    /// Loads the segmenter, then the embedder with its pre-embedder and PLDA projector, and checks
    /// that they fit together. With `prewarm` nothing is kept; otherwise the set replaces the old one.
    void loadModels(const std::string &folder, bool prewarm, std::stop_token stop) override;
    void unloadModels() override;

    /// The loaded set; null before a load and after unloading.
    std::shared_ptr<const PyannoteModels> models() const { return models_.get(); }
    const std::shared_ptr<const PyannoteConfig> &config() const { return config_; }

    /// A fresh diarizer with its own clusterer over the loaded set; throws modelUnavailable
    /// ("Pyannote models are not loaded") without one.
    std::shared_ptr<PyannoteDiarizer> makeDiarizer(std::shared_ptr<PyannoteModelLoader> self) const;

private:
    std::shared_ptr<const PyannoteConfig> config_;
    ventrix::ModelInfo segmenterModelInfo_;
    ventrix::ModelInfo embedderModelInfo_;
    ventrix::ModelInfo pldaModelInfo_;
    ventrix::Protected<std::shared_ptr<const PyannoteModels>> models_;
};

} // namespace voxtrel
