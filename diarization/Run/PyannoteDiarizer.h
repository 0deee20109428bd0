#pragma once

#include "VentrixCore/Core/ModelDownloader.h"
#include "diarization/Diarizer.h"
#include "diarization/Run/PyannoteDiarizerActor.h"

#include <memory>

namespace voxtrel {

class PyannoteModelLoader;

/// The built-in diarizer over a model loader: each instance runs on its own actor and clusterer.
class PyannoteDiarizer : public Diarizer {
public:
    PyannoteDiarizer(std::shared_ptr<PyannoteModelLoader> loader, std::shared_ptr<ventrix::ModelDownloader> downloader,
                     std::shared_ptr<PyannoteDiarizerActor> actor);

    std::optional<std::filesystem::path> modelFolder() const override;
    /// Loaded while the loader holds a loaded set, otherwise unloaded.
    ventrix::ModelState modelState() const override;
    void downloadModels(std::stop_token stop = {}) override;
    void downloadModels(const ventrix::ModelDownloader::ProgressCallback &progress, std::stop_token stop = {});
    void loadModels(std::stop_token stop = {}) override;
    void unloadModels() override;
    DiarizationResult diarize(std::span<const float> audio, const DiarizationOptions *options,
                              const DiarizationProgressCallback &progressCallback, std::stop_token stop = {}) override;

    const std::shared_ptr<PyannoteDiarizerActor> &actor() const { return actor_; }

private:
    std::shared_ptr<PyannoteModelLoader> loader_;
    std::shared_ptr<ventrix::ModelDownloader> downloader_;
    std::shared_ptr<PyannoteDiarizerActor> actor_;
};

} // namespace voxtrel
