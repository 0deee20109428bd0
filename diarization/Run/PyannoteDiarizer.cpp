/*
 * Adapts the Diarizer interface onto a model loader and an actor. Lifecycle calls go to the
 * loader, with the held downloader passed along. `diarize` is handed straight to the actor. The
 * model state is read solely from the loader.
 */
#include "diarization/Run/PyannoteDiarizer.h"

#include "diarization/Models/PyannoteModelLoader.h"

namespace voxtrel {

PyannoteDiarizer::PyannoteDiarizer(std::shared_ptr<PyannoteModelLoader> loader,
                                   std::shared_ptr<ventrix::ModelDownloader> downloader,
                                   std::shared_ptr<PyannoteDiarizerActor> actor)
    : loader_(std::move(loader)), downloader_(std::move(downloader)), actor_(std::move(actor)) {}

std::optional<std::filesystem::path> PyannoteDiarizer::modelFolder() const {
    const auto folder = loader_->modelFolder();
    if (!folder) return std::nullopt;
    return std::filesystem::path(*folder);
}

ventrix::ModelState PyannoteDiarizer::modelState() const {
    // Only checks whether the loader holds models, so no intermediate state such as downloading is
    // reported.
    return loader_->models() ? ventrix::ModelState::loaded : ventrix::ModelState::unloaded;
}

// Forwards with an empty progress callback.
void PyannoteDiarizer::downloadModels(std::stop_token stop) { downloadModels({}, stop); }

void PyannoteDiarizer::downloadModels(const ventrix::ModelDownloader::ProgressCallback &progress,
                                      std::stop_token stop) {
    loader_->downloadModels(*downloader_, progress, stop);
}

void PyannoteDiarizer::loadModels(std::stop_token stop) {
    // Loading always goes through `downloadModels` first and loads from the folder it returns, so
    // calling this without a prior download fetches the models.
    const std::string folder = loader_->downloadModels(*downloader_, {}, stop);
    loader_->loadModels(folder, false, stop);
}

void PyannoteDiarizer::unloadModels() { loader_->unloadModels(); }

DiarizationResult PyannoteDiarizer::diarize(std::span<const float> audio, const DiarizationOptions *options,
                                            const DiarizationProgressCallback &progressCallback, std::stop_token stop) {
    // The run itself, with its options, progress and cancellation, is handled by the actor.
    return actor_->diarize(audio, options, progressCallback, stop);
}

} // namespace voxtrel
