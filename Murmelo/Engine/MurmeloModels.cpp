/*
 * Finds, loads and unloads the engine's three model stages (mel spectrogram, audio encoder, text
 * decoder) and its tokenizer. setupModels either takes a folder the caller names as it stands or
 * downloads a named or recommended variant and records that folder; later loads read from it.
 * loadModels checks that the three model files exist, loads each stage that has a loading side and
 * records its time. Prewarm mode ends there in the prewarmed state, while a full load also sets up
 * the tokenizer and ends loaded. A failure at any step leaves the engine unloaded.
 */
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Decoding/AbsoluteTime.h"
#include "Murmelo/Engine/ModelUtilities.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Models/AudioEncoding.h"
#include "Murmelo/Models/FeatureExtracting.h"
#include "Murmelo/Models/WhisperMLModel.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/ModelUtilities.h"
#include "VentrixCore/Hub/HubApiWrapper.h"

#include <fmt/format.h>

#include <exception>

namespace murmelo {

namespace {

/// The English-only vocabulary; every other size belongs to a model that speaks many languages.
constexpr int64_t englishOnlyVocabularySize = 51864;

/// The stage's loading side, when it has one (replacement components may not).
template <typename Stage> WhisperMLModel *loadable(const std::shared_ptr<Stage> &stage) {
    // Null when the stage is empty or is not a WhisperMLModel; loading and unloading then skip
    // that stage.
    return dynamic_cast<WhisperMLModel *>(stage.get());
}

} // namespace

void Murmelo::setupModels(std::optional<std::string> model, std::optional<std::filesystem::path> downloadBase,
                          std::optional<std::string> modelRepo, std::optional<std::string> modelToken,
                          std::optional<std::string> modelFolder, bool download, const std::string &remoteConfigName,
                          const std::string &endpoint, std::stop_token stop) {
    // A named folder takes precedence over downloading: no repository, config or model name is
    // looked at then.
    if (modelFolder) {
        // A folder the caller names is taken as it is; loading reports what is missing in it.
        setModelFolder(std::filesystem::path(*modelFolder));
        return;
    }
    if (!download) return;

    const std::string repository = modelRepo.value_or(std::string(defaultModelRepository));
    // With no model named, the device's recommended default comes from the remote config; a failed
    // fetch of that config falls back to the built-in one instead of failing here.
    if (!model) model = recommendedRemoteModels(repository, downloadBase, modelToken, remoteConfigName, endpoint).defaultModel;

    std::filesystem::path folder;
    try {
        folder = Murmelo::download(*model, downloadBase, useBackgroundDownloadSession(), repository, modelToken, endpoint, nullptr,
                                   stop);
    } catch (const ventrix::CancellationError &) {
        // A cancelled download is the caller's own doing, not a missing model.
        throw;
    } catch (const std::exception &error) {
        // Every other download error, an invalid model name included, becomes modelsUnavailable
        // with the original message appended.
        throw WhisperError::modelsUnavailable(
            std::string("Model not found. Please check the model or repo name and try again.\nError: ") + error.what());
    }
    setModelFolder(std::move(folder));
}

void Murmelo::prewarmModels() { loadModels(true); }

void Murmelo::loadModels(bool prewarmMode) {
    setModelState(prewarmMode ? ventrix::ModelState::prewarming : ventrix::ModelState::loading);
    const auto start = monotonicSeconds();
    try {
        if (!modelFolder()) throw WhisperError::modelsUnavailable("Model folder is not set.");
        const auto folder = *modelFolder();
        ventrix::Logging::debug("Loading models from " + folder.string() + " with prewarmMode: " + (prewarmMode ? "true" : "false"));

        const auto melPath = ventrix::ModelUtilities::detectModelURL(folder, "MelSpectrogram");
        const auto encoderPath = ventrix::ModelUtilities::detectModelURL(folder, "AudioEncoder");
        const auto decoderPath = ventrix::ModelUtilities::detectModelURL(folder, "TextDecoder");
        // All three files are checked before any stage loads, so a missing one fails fast. The
        // error_code overload does not throw on a filesystem error; such a path counts as missing.
        for (const auto &path : {melPath, encoderPath, decoderPath}) {
            std::error_code error;
            if (!std::filesystem::exists(path, error)) throw WhisperError::modelsUnavailable("Model file not found at " + path.string());
        }

        if (auto *mel = loadable(featureExtractor())) {
            ventrix::Logging::debug("Loading feature extractor");
            mel->loadModel(melPath, modelCompute().melCompute, prewarmMode);
            ventrix::Logging::debug("Loaded feature extractor");
        }
        if (auto *decoder = loadable(textDecoder())) {
            ventrix::Logging::debug("Loading text decoder");
            const auto stageStart = monotonicSeconds();
            decoder->loadModel(decoderPath, modelCompute().textDecoderCompute, prewarmMode);
            const double elapsed = monotonicSeconds() - stageStart;
            (prewarmMode ? mutableTimings().decoderSpecializationTime : mutableTimings().decoderLoadTime) = elapsed;
            ventrix::Logging::debug(fmt::format("Loaded text decoder in {:.2f}s", elapsed));
        }
        if (auto *encoder = loadable(audioEncoder())) {
            ventrix::Logging::debug("Loading audio encoder");
            const auto stageStart = monotonicSeconds();
            encoder->loadModel(encoderPath, modelCompute().audioEncoderCompute, prewarmMode);
            const double elapsed = monotonicSeconds() - stageStart;
            (prewarmMode ? mutableTimings().encoderSpecializationTime : mutableTimings().encoderLoadTime) = elapsed;
            ventrix::Logging::debug(fmt::format("Loaded audio encoder in {:.2f}s", elapsed));
        }

        // Prewarm stops before the tokenizer and leaves the state at prewarmed, so a later
        // detectLangauge or full load still runs loadModels(false).
        if (prewarmMode) {
            setModelState(ventrix::ModelState::prewarmed);
            mutableTimings().prewarmLoadTime = monotonicSeconds() - start;
            return;
        }

        loadTokenizerIfNeeded();
        setModelState(ventrix::ModelState::loaded);
        // The prewarm time is added to this load's time: a 2.0 s prewarm and then a 0.5 s load
        // record 2.5 s.
        mutableTimings().modelLoading = (monotonicSeconds() - start) + currentTimings().prewarmLoadTime;
        ventrix::Logging::info(
            fmt::format("Loaded models for whisper size: {} in {:.2f}s", description(modelVariant()), currentTimings().modelLoading));
    } catch (...) {
        // A failed load must not leave the engine claiming to be busy forever: it holds no usable
        // model set, so it says so, and the caller gets the original error.
        setModelState(ventrix::ModelState::unloaded);
        // Rethrown unchanged after the state is set, so the caller sees the stage's own error.
        throw;
    }
}

void Murmelo::loadTokenizerIfNeeded() {
    // An existing tokenizer is kept as it is, even if the stages were reloaded from another
    // folder.
    if (tokenizer()) {
        ventrix::Logging::debug("Tokenizer already exists on Murmelo, skipping load");
        return;
    }
    const auto vocabularySize = textDecoder() ? textDecoder()->logitsSize() : std::nullopt;
    const auto encoderWidth = audioEncoder() ? audioEncoder()->embedSize() : std::nullopt;
    // Both sizes come from the loaded stages; a missing stage or size leaves no way to choose the
    // variant or tokenizer.
    if (!vocabularySize || !encoderWidth) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");

    // Only a logits size of exactly 51864 marks the English-only model; any other size sets the
    // decoder multilingual, which language detection requires.
    textDecoder()->setIsModelMultilingual(*vocabularySize != englishOnlyVocabularySize);
    const auto variant = detectModelVariant(*vocabularySize, *encoderWidth);
    setModelVariant(variant);

    ventrix::Logging::debug("Loading tokenizer for " + description(variant));
    const auto start = monotonicSeconds();

    // A model folder may carry its tokenizer itself, or in the hub layout below it.
    std::vector<std::filesystem::path> searchPaths;
    if (const auto &folder = modelFolder()) {
        const ventrix::HubApiWrapper folderHub(*folder, std::nullopt, std::nullopt, false);
        // Two places are searched under the model folder: the folder itself, and the hub-layout
        // folder of the variant's tokenizer repository.
        searchPaths = {*folder,
                       folderHub.localRepoLocation({ModelUtilities::repositoryName(variant), ventrix::HubApiWrapper::RepoType::models})};
    }
    auto loaded = ModelUtilities::loadTokenizer(variant, tokenizerFolder(), searchPaths, useBackgroundDownloadSession());

    const double elapsed = monotonicSeconds() - start;
    mutableTimings().tokenizerLoadTime = elapsed;
    setTokenizer(std::move(loaded));
    ventrix::Logging::debug(fmt::format("Loaded tokenizer in {:.2f}s", elapsed));
}

void Murmelo::unloadModels() {
    // The state passes through unloading to unloaded; the tokenizer, model folder and timings are
    // not touched here.
    setModelState(ventrix::ModelState::unloading);
    if (auto *mel = loadable(featureExtractor())) mel->unloadModel();
    if (auto *encoder = loadable(audioEncoder())) encoder->unloadModel();
    if (auto *decoder = loadable(textDecoder())) decoder->unloadModel();
    setModelState(ventrix::ModelState::unloaded);
    ventrix::Logging::info("Unloaded all models");
}

} // namespace murmelo
