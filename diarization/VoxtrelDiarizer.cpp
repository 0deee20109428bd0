/*
 * Implements the default diarizer as a model manager plus a stored diarize operation. Without an
 * operation, the loader must be a PyannoteModelLoader, and every diarize call builds a fresh
 * diarizer from it. The pyannote factory wires a new loader and, if none is passed, a new
 * downloader for the configuration.
 */
#include "diarization/VoxtrelDiarizer.h"

#include "diarization/Models/PyannoteModelLoader.h"
#include "diarization/Run/PyannoteDiarizer.h"

#include <stdexcept>

namespace voxtrel {

namespace {

// Checks the loader type when the diarizer is built, so a wrong loader fails at construction and
// not at the first diarize call.
VoxtrelDiarizer::DiarizeOperation defaultOperation(const std::shared_ptr<ventrix::ModelLoader> &loader) {
    auto pyannote = std::dynamic_pointer_cast<PyannoteModelLoader>(loader);
    if (!pyannote) throw std::invalid_argument("A diarizer without a diarize operation needs a PyannoteModelLoader");
    return [pyannote](std::span<const float> audio, const DiarizationOptions *options,
                      const DiarizationProgressCallback &progress, std::stop_token stop) {
        // The loader passes its own shared pointer to makeDiarizer, so each call gets a new
        // diarizer and no run shares clusterer state with another.
        return pyannote->makeDiarizer(pyannote)->diarize(audio, options, progress, stop);
    };
}

} // namespace

VoxtrelDiarizer::VoxtrelDiarizer(std::shared_ptr<ventrix::ModelLoader> loader,
                                 std::shared_ptr<ventrix::ModelDownloader> downloader, DiarizeOperation diarize)
    : ModelManager(loader, std::move(downloader)), diarize_(diarize ? std::move(diarize) : defaultOperation(loader)) {}

std::shared_ptr<VoxtrelDiarizer> VoxtrelDiarizer::pyannote(std::shared_ptr<const PyannoteConfig> config,
                                                           ventrix::ModelInfo segmenterModelInfo,
                                                           ventrix::ModelInfo embedderModelInfo,
                                                           ventrix::ModelInfo pldaModelInfo,
                                                           std::shared_ptr<ventrix::ModelDownloader> downloader) {
    // A new downloader is built only when the caller gives none.
    if (!downloader) downloader = std::make_shared<ventrix::ModelDownloader>(config->modelDownloadConfig);
    auto loader = std::make_shared<PyannoteModelLoader>(std::move(config), std::move(segmenterModelInfo),
                                                        std::move(embedderModelInfo), std::move(pldaModelInfo));
    return std::make_shared<VoxtrelDiarizer>(std::move(loader), std::move(downloader));
}

DiarizationResult VoxtrelDiarizer::diarize(std::span<const float> audio, const DiarizationOptions *options,
                                           const DiarizationProgressCallback &progressCallback, std::stop_token stop) {
    // Forwards unchanged; loading the models is left to the caller, as Voxtrel::diarize does.
    return diarize_(audio, options, progressCallback, stop);
}

} // namespace voxtrel
