#pragma once

#include "VentrixCore/Core/ModelManager.h"
#include "diarization/Diarizer.h"
#include "diarization/PyannoteConfig.h"

#include <functional>
#include <memory>

namespace voxtrel {

/// The engine's default diarizer: the core model manager (download, load, unload) over the speaker
/// model loader, plus the diarize operation fixed when it is built.
class VoxtrelDiarizer : public ventrix::ModelManager, public Diarizer {
public:
    using DiarizeOperation = std::function<DiarizationResult(std::span<const float>, const DiarizationOptions *,
                                                             const DiarizationProgressCallback &, std::stop_token)>;

    /// Without an operation the loader must be a PyannoteModelLoader, and every call then runs on a
    /// fresh diarizer (own actor, own clusterer) over the loader's loaded models.
    VoxtrelDiarizer(std::shared_ptr<ventrix::ModelLoader> loader, std::shared_ptr<ventrix::ModelDownloader> downloader,
                    DiarizeOperation diarize = {});
    /// A shared load still running may use the loader: wait for it first.
    ~VoxtrelDiarizer() override { waitForSharedLoad(); }

    /// A diarizer over a new loader for `config` and the three catalogue entries; a new downloader
    /// for the configuration's download settings when none is given.
    static std::shared_ptr<VoxtrelDiarizer>
    pyannote(std::shared_ptr<const PyannoteConfig> config, ventrix::ModelInfo segmenterModelInfo,
             ventrix::ModelInfo embedderModelInfo, ventrix::ModelInfo pldaModelInfo,
             std::shared_ptr<ventrix::ModelDownloader> downloader = nullptr);

    std::optional<std::filesystem::path> modelFolder() const override { return modelFolderURL(); }
    ventrix::ModelState modelState() const override { return ModelManager::modelState(); }
    void downloadModels(std::stop_token stop = {}) override { ModelManager::downloadModels({}, stop); }
    void downloadModels(const ventrix::ModelDownloader::ProgressCallback &progress, std::stop_token stop = {}) override {
        ModelManager::downloadModels(progress, stop);
    }
    void loadModels(std::stop_token stop = {}) override { ModelManager::loadModels(stop); }
    void unloadModels() override { ModelManager::unloadModels(); }
    DiarizationResult diarize(std::span<const float> audio, const DiarizationOptions *options,
                              const DiarizationProgressCallback &progressCallback, std::stop_token stop = {}) override;

private:
    DiarizeOperation diarize_;
};

} // namespace voxtrel
