/*
 * Locates, downloads and loads the three speaker models as one set. downloadModels returns the
 * configured folder or a downloaded repository. loadModels builds the segmenter and an embedder
 * carrying the pre-embedder and PLDA projector, loads them in that order with cancellation checks
 * between, verifies through checkModelsFit that their shapes agree, and publishes the set.
 * makeDiarizer then gives that set, a VBxClustering with the projector's variance table, and a
 * downloader to a new PyannoteDiarizer.
 */
#include "diarization/Models/PyannoteModelLoader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"
#include "diarization/Models/PyannoteModelFiles.h"
#include "diarization/Run/PyannoteDiarizer.h"
#include "diarization/VoxtrelError.h"

namespace voxtrel {

namespace {

namespace fs = std::filesystem;
using Files = PyannoteModelFiles;

/// The compiled model "<name>.mlmodelc" in `folder`, or the package form when only that exists.
fs::path modelFile(const fs::path &folder, const std::string &name) {
    const fs::path compiled = folder / (name + ".mlmodelc");
    const fs::path package = folder / (name + ".mlpackage") / "Data" / "com.apple.CoreML" / "model.mlmodel";
    // The compiled form is chosen whenever it exists or neither exists, so a missing model is
    // reported at load under the compiled path.
    if (!fs::exists(compiled) && fs::exists(package)) return package;
    return compiled;
}

/// The embedder must have a mask row for every window and local speaker of a chunk, take masks as
/// long as a chunk's frames, and see more audio than one window.
void checkModelsFit(const SpeakerSegmenterModel &segmenter, const SpeakerEmbedderModel &embedder) {
    const auto geometry = segmenter.geometry();
    // Without a geometry from the segmenter there is nothing to compare, so the check passes.
    if (!geometry) return;
    // E.g. 3 windows of 3 local speakers need 9 mask rows; an embedder with more rows is accepted.
    const int64_t rows = geometry->windows * geometry->localSpeakers;
    if (embedder.speakerMaskCount() < rows)
        throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput,
                           "The speaker embedder model cannot be used with this segmenter: it has " +
                               std::to_string(embedder.speakerMaskCount()) + " mask rows, but a chunk needs " +
                               std::to_string(rows) + ".");
    const float seconds = segmenter.secondsPerWindow();
    // The segmenter's frames per second times 30, truncated: 500 frames over 5 seconds gives 3000,
    // which the mask length must equal exactly.
    const auto framesPerChunk = static_cast<int64_t>(30.0f * segmenter.framesPerWindow() / seconds);
    if (embedder.maskFrameCount() != framesPerChunk)
        throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput,
                           "The speaker embedder model cannot be used with this segmenter: its masks have " +
                               std::to_string(embedder.maskFrameCount()) + " frames, but a chunk has " +
                               std::to_string(framesPerChunk) + ".");
    // Equal lengths are refused as well: the preprocessor's waveform must be strictly longer than
    // one window.
    if (embedder.preprocessorModel().expectedWaveformLength() <= geometry->windowSamples)
        throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput,
                           "SpeakerEmbedderModel requires a per-chunk preprocessor (expected waveform size " +
                               std::to_string(embedder.preprocessorModel().expectedWaveformLength()) +
                               " must exceed sliding window size " + std::to_string(geometry->windowSamples) + ")");
}

} // namespace

PyannoteModelLoader::PyannoteModelLoader(std::shared_ptr<const PyannoteConfig> config,
                                         ventrix::ModelInfo segmenterModelInfo, ventrix::ModelInfo embedderModelInfo,
                                         ventrix::ModelInfo pldaModelInfo)
    : config_(std::move(config)), segmenterModelInfo_(std::move(segmenterModelInfo)),
      embedderModelInfo_(std::move(embedderModelInfo)), pldaModelInfo_(std::move(pldaModelInfo)) {}

std::optional<std::string> PyannoteModelLoader::modelFolder() const { return config_->modelDownloadConfig.modelFolder; }

std::string PyannoteModelLoader::downloadModels(const ventrix::ModelDownloader &downloader,
                                                const ventrix::ModelDownloader::ProgressCallback &progress,
                                                std::stop_token stop) {
    // A configured folder is returned as it is, with no check for files and no download.
    if (const auto folder = config_->modelDownloadConfig.modelFolder) {
        ventrix::Logging::info("[Voxtrel] Using local models from: " + *folder);
        return *folder;
    }
    // The three models' search patterns go to the downloader together in one repository request.
    const std::vector<std::string> patterns = {segmenterModelInfo_.searchPattern(), embedderModelInfo_.searchPattern(),
                                               pldaModelInfo_.searchPattern()};
    std::optional<fs::path> base;
    // The base stays empty when the configuration sets none.
    if (config_->modelDownloadConfig.downloadBase) base = fs::path(*config_->modelDownloadConfig.downloadBase);
    return downloader.downloadRepository(patterns, base, config_->download, progress, stop).string();
}

void PyannoteModelLoader::loadModels(const std::string &folder, bool prewarm, std::stop_token stop) {
    const fs::path root(folder);
    const fs::path segmenterFolder = segmenterModelInfo_.relativePath(root);
    const fs::path embedderFolder = embedderModelInfo_.relativePath(root);
    const fs::path pldaFolder = pldaModelInfo_.relativePath(root);
    auto segmenter = std::make_shared<SpeakerSegmenterModel>(
        modelFile(segmenterFolder, Files::segmenterModel), segmenterModelInfo_.computeUnits,
        config_->concurrentSegmenterWorkers, config_->fullRedundancy);
    auto embedder = std::make_shared<SpeakerEmbedderModel>(
        modelFile(embedderFolder, Files::embedderModel), embedderModelInfo_.computeUnits,
        SpeakerPreEmbedderModel(modelFile(embedderFolder, Files::preEmbedderModel)),
        PLDAEmbedderModel(modelFile(pldaFolder, Files::pldaModel)));
    // A stop before either load leaves the previously published set in place, because models_ is
    // only replaced at the end.
    ventrix::throwIfCancelled(stop);
    segmenter->loadModel(prewarm);
    ventrix::throwIfCancelled(stop);
    embedder->loadModel(prewarm);
    // A prewarm ends after loading: the fit check and publishing are skipped, so the current set
    // is untouched.
    if (prewarm) return;
    checkModelsFit(*segmenter, *embedder);
    // The new set replaces the old one in one store; diarizers already holding the old set keep it
    // through their shared pointer.
    models_.set(std::make_shared<const PyannoteModels>(PyannoteModels{std::move(segmenter), std::move(embedder), config_,
                                                                      segmenterModelInfo_, embedderModelInfo_,
                                                                      pldaModelInfo_}));
}

void PyannoteModelLoader::unloadModels() {
    // Each model is told to unload before the set is dropped, so diarizers still sharing that set
    // see the unloaded models.
    if (const auto models = models_.get()) {
        models->segmenter->unloadModel();
        models->embedder->unloadModel();
    }
    models_.set(nullptr);
}

std::shared_ptr<PyannoteDiarizer> PyannoteModelLoader::makeDiarizer(std::shared_ptr<PyannoteModelLoader> self) const {
    const auto models = models_.get();
    if (!models) throw VoxtrelError(VoxtrelError::Kind::modelUnavailable, "Pyannote models are not loaded");
    DiarizerConfig config;
    config.segmenterModel = models->segmenter;
    config.embedderModel = models->embedder;
    const auto &plda = models->embedder->pldaModel();
    // An embedder without a PLDA projector gives the clusterer an empty variance table.
    config.clusterer = std::make_shared<VBxClustering>(plda ? plda->phi() : std::vector<float>{});
    config.concurrentEmbedderWorkers = config_->concurrentEmbedderWorkers;
    config.models = models;
    // Each diarizer gets its own downloader from the download configuration and an actor owning
    // the config, which also holds the loaded set.
    return std::make_shared<PyannoteDiarizer>(
        std::move(self), std::make_shared<ventrix::ModelDownloader>(config_->modelDownloadConfig),
        std::make_shared<PyannoteDiarizerActor>(std::move(config)));
}

} // namespace voxtrel
