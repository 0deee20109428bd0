/*
 * Tests engine construction and model prewarming, loading and unloading. Some tests use a real
 * model folder that EngineModelFolder writes once per suite. Others use folders of stub entries
 * with replacement stages. RecordingEngine captures every model state transition from its
 * constructor on, walk builds the expected chain of transitions, and stageLoaded asks whether a
 * stage's WhisperMLModel is loaded. The tests cover which configuration flags run prewarm and
 * load, the recorded timings, missing or broken model files and the order in which they are
 * checked, how the tokenizer is found from the detected variant, folder setup without download,
 * construction defaults, and what clearState and destruction stop.
 */
#include "EngineModelFolder.h"
#include "LogCapture.h"
#include "PipelineFakes.h"

#include "Murmelo/Decoding/SuppressTokensFilter.h"
#include "Murmelo/Decoding/TextDecoder.h"
#include "Murmelo/Decoding/WhisperTokenizerWrapper.h"
#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Models/WhisperMLModel.h"
#include "platform/ml/MLError.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;
using ventrix::ModelState;

namespace {

using Transitions = std::vector<std::pair<ModelState, ModelState>>;

/// Sees every state change from construction on: the callback is in place before `initialize` runs.
class RecordingEngine : public Murmelo {
public:
    explicit RecordingEngine(const MurmeloConfig &config) : Murmelo(config) {
        modelStateCallback = [this](std::optional<ModelState> previous, ModelState current) {
            // A first transition has no previous state. It is recorded as downloading so the pair
            // always holds two values.
            reported.emplace_back(previous.value_or(ModelState::downloading), current);
        };
    }
    // Each transition is recorded as (previous, current), in the order it was reported.
    Transitions reported;
};

// Renders an optional flag for trace messages as "true", "false" or "absent".
std::string shown(std::optional<bool> flag) { return flag ? (*flag ? "true" : "false") : "absent"; }

/// Consecutive pairs of a walk through states.
Transitions walk(std::vector<ModelState> states) {
    Transitions pairs;
    // For example, {U, loading, L} gives {(U, loading), (loading, L)}. Fewer than two states give
    // no pairs.
    for (size_t i = 1; i < states.size(); ++i) pairs.emplace_back(states[i - 1], states[i]);
    return pairs;
}

// Download is off, so nothing is fetched. With no folder given, modelFolder stays unset.
MurmeloConfig configFor(std::optional<std::filesystem::path> folder, std::optional<bool> prewarm, std::optional<bool> load) {
    MurmeloConfig config;
    if (folder) config.modelFolder = folder->string();
    config.prewarm = prewarm;
    config.load = load;
    config.download = false;
    config.verbose = false;
    return config;
}

template <typename Stage> bool stageLoaded(const std::shared_ptr<Stage> &stage) {
    // A stage that is not a WhisperMLModel, such as a replacement fake, counts as not loaded.
    const auto *model = dynamic_cast<const WhisperMLModel *>(stage.get());
    return model && model->isModelLoaded();
}

std::string errorText(const std::function<void()> &action) {
    try {
        action();
    } catch (const WhisperError &error) {
        return error.what();
    }
    // A fixed text is returned when nothing throws, so a missing failure shows up as a message
    // mismatch.
    return "no WhisperError";
}

void copyTokenizer(const std::filesystem::path &folder) {
    const auto source = testsupport::sharedFixtures() / "tokenizers" / "whisper-small";
    std::filesystem::create_directories(folder);
    // copy_file without overwrite options fails if the file already exists, so each destination
    // can be filled only once.
    for (const char *name : {"tokenizer.json", "tokenizer_config.json"}) std::filesystem::copy_file(source / name, folder / name);
}

/// A folder in which the three model files exist only as names; enough for every step before a
/// stage loads, and for replacement stages that load nothing.
std::filesystem::path stubModelFolder(const std::filesystem::path &folder) {
    for (const char *name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        // Empty directories are enough for the file-existence checks that run before a stage
        // loads.
        std::filesystem::create_directories(folder / name);
    }
    return folder;
}

class SizedDecoder : public FakeTextDecoder {
public:
    // The tests treat 51865 as a multilingual vocabulary and 51864 as English-only. nullopt leaves
    // the size unknown, so no variant can be detected.
    std::optional<int64_t> vocabulary = 51865;
    std::optional<int64_t> logitsSize() const override { return vocabulary; }
};

class SizedEncoder : public FakeAudioEncoder {
public:
    std::optional<int64_t> width = 768;
    // A width of 768 combined with a multilingual vocabulary is detected as small. The tokenizer
    // test uses 640 as a width that is not recognised.
    std::optional<int64_t> embedSize() const override { return width; }
};

/// Lets a test write the engine's timings.
class TimedEngine : public Murmelo {
public:
    using Murmelo::Murmelo;
    using Murmelo::mutableTimings;
};

/// The "small" multilingual folder; its decoder ends every text at once.
EngineModelFolder modelFolder(bool packages) {
    EngineModelFolder folder;
    // The decoder's scripted token is 50257, which ends every text at once.
    folder.decoder.script = {50257};
    folder.packages = packages;
    return folder;
}

/// One real model folder (compiled models, multilingual "small" tokenizer) shared by the tests.
class EngineModels : public ::testing::Test {
protected:
    // One model folder serves the whole suite. Tests read it or write beside it under scratch
    // names.
    static void SetUpTestSuite() {
        // Held by pointer so that it is created here and removed, with everything written under
        // it, in TearDownTestSuite.
        root_ = new testsupport::TemporaryDirectory();
        modelFolder(false).write(*root_ / "small");
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    static std::filesystem::path folder() { return *root_ / "small"; }
    // A path beside the shared folder for a test's own files. It is not created here.
    static std::filesystem::path scratch(const std::string &name) { return *root_ / name; }

private:
    static inline testsupport::TemporaryDirectory *root_ = nullptr;
};

} // namespace

TEST_F(EngineModels, ConstructionRunsThePrewarmAndLoadStepsTheConfigurationAsksFor) {
    const auto L = ModelState::loaded, U = ModelState::unloaded;
    struct Row {
        std::optional<bool> prewarm, load;
        bool withFolder;
        ModelState state;
        Transitions reported;
    };
    // Prewarm then load walks unloaded, prewarming, prewarmed, loading, loaded.
    const auto prewarmThenLoad = walk({U, ModelState::prewarming, ModelState::prewarmed, ModelState::loading, L});
    const auto loadOnly = walk({U, ModelState::loading, L});
    // Each row gives prewarm, load, whether a folder is given, the final state and the expected
    // transitions. With a folder, an absent load flag still loads in the rows shown. Without a
    // folder and with both flags absent, nothing runs and nothing is reported.
    const Row rows[] = {
        {true, true, true, L, prewarmThenLoad},
        {true, std::nullopt, true, L, prewarmThenLoad},
        {true, false, true, ModelState::prewarmed, walk({U, ModelState::prewarming, ModelState::prewarmed})},
        {std::nullopt, true, true, L, loadOnly},
        {false, std::nullopt, true, L, loadOnly},
        {false, false, true, U, {}},
        {std::nullopt, std::nullopt, false, U, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << "prewarm " << shown(row.prewarm) << " load " << shown(row.load) << " folder "
                                          << row.withFolder);
        const auto engine =
            Murmelo::create<RecordingEngine>(configFor(row.withFolder ? std::optional(folder()) : std::nullopt, row.prewarm, row.load));
        EXPECT_EQ(engine->modelState(), row.state);
        EXPECT_EQ(engine->reported, row.reported);
        EXPECT_EQ(engine->modelFolder(), row.withFolder ? std::optional(folder()) : std::nullopt);
        const bool loaded = row.state == L;
        EXPECT_EQ(engine->tokenizer() != nullptr, loaded);
        // The decoder holds the same tokenizer as the engine, which is null until loading.
        EXPECT_EQ(engine->textDecoder()->tokenizer(), engine->tokenizer());
        // The variant stays tiny until loading detects small from the folder's 768-wide encoder
        // and multilingual vocabulary.
        EXPECT_EQ(engine->modelVariant(), loaded ? ModelVariant::small : ModelVariant::tiny);
        EXPECT_EQ(stageLoaded(engine->featureExtractor()), loaded);
        EXPECT_EQ(stageLoaded(engine->audioEncoder()), loaded);
        EXPECT_EQ(stageLoaded(engine->textDecoder()), loaded);
        if (loaded) {
            EXPECT_TRUE(engine->textDecoder()->isModelMultilingual());
        }
    }

    // Prewarm or load asked for without any folder ends construction.
    for (const auto &[prewarm, load] : {std::pair{std::optional(true), std::optional<bool>()}, {std::nullopt, std::optional(true)}}) {
        try {
            Murmelo::create(configFor(std::nullopt, prewarm, load));
            ADD_FAILURE() << "construction succeeded without a model folder";
        } catch (const WhisperError &error) {
            EXPECT_EQ(error.errorCase(), WhisperError::Case::modelsUnavailable);
            EXPECT_STREQ(error.what(), "Model folder is not set.");
        }
    }
}

TEST_F(EngineModels, PrewarmThenLoadWritesEveryTimingAndUnloadingReportsEachTime) {
    const auto engine = Murmelo::create<RecordingEngine>(configFor(folder(), true, true));
    const auto &timings = engine->currentTimings();
    EXPECT_GT(timings.decoderSpecializationTime, 0);
    EXPECT_GT(timings.encoderSpecializationTime, 0);
    EXPECT_GT(timings.decoderLoadTime, 0);
    EXPECT_GT(timings.encoderLoadTime, 0);
    EXPECT_GT(timings.tokenizerLoadTime, 0);
    // The prewarm time covers at least the sum of both specialization times.
    EXPECT_GE(timings.prewarmLoadTime, timings.decoderSpecializationTime + timings.encoderSpecializationTime);
    // The whole load, tokenizer included, plus the prewarm before it.
    EXPECT_GE(timings.modelLoading, timings.prewarmLoadTime + timings.decoderLoadTime + timings.encoderLoadTime +
                                        timings.tokenizerLoadTime);

    engine->reported.clear();
    engine->unloadModels();
    engine->unloadModels();
    const auto U = ModelState::unloaded, D = ModelState::unloading;
    // Each unload reports unloading then unloaded, including the second call on stages that were
    // already unloaded.
    EXPECT_EQ(engine->reported, walk({ModelState::loaded, D, U, D, U}));
    EXPECT_FALSE(stageLoaded(engine->featureExtractor()));
    EXPECT_FALSE(stageLoaded(engine->audioEncoder()));
    EXPECT_FALSE(stageLoaded(engine->textDecoder()));
    // Unloading empties the stages only.
    EXPECT_NE(engine->tokenizer(), nullptr);
    EXPECT_EQ(engine->modelVariant(), ModelVariant::small);
    EXPECT_EQ(engine->modelFolder(), folder());

    // Loading again fills the stages and keeps the tokenizer it already has.
    const auto tokenizer = engine->tokenizer();
    LogCapture log;
    // The tokenizer held from before is reused, as the log line shows.
    engine->loadModels();
    EXPECT_EQ(engine->modelState(), ModelState::loaded);
    EXPECT_TRUE(stageLoaded(engine->textDecoder()));
    EXPECT_EQ(engine->tokenizer(), tokenizer);
    EXPECT_TRUE(log.contains("Tokenizer already exists on Murmelo, skipping load"));
    EXPECT_TRUE(log.contains("Loaded models for whisper size: small in "));
}

TEST_F(EngineModels, LoadsAFolderOfPackages) {
    const auto packages = modelFolder(true).write(scratch("packages"));
    // Only .mlpackage folders exist, so the engine has to load packages.
    ASSERT_FALSE(std::filesystem::exists(packages / "TextDecoder.mlmodelc"));
    // With a folder and both flags absent, the engine loads during construction.
    const auto engine = Murmelo::create(configFor(packages, std::nullopt, std::nullopt));
    EXPECT_EQ(engine->modelState(), ModelState::loaded);
    EXPECT_TRUE(stageLoaded(engine->featureExtractor()));
    EXPECT_TRUE(stageLoaded(engine->audioEncoder()));
    EXPECT_TRUE(stageLoaded(engine->textDecoder()));
    EXPECT_EQ(engine->modelVariant(), ModelVariant::small);
}

TEST_F(EngineModels, AMissingModelFileIsNamedInTestOrderBeforeAnyStageLoads) {
    // Stub entries: a stage that tried to load one would fail with a model error instead.
    const auto onlyMel = scratch("only-mel");
    std::filesystem::create_directories(onlyMel / "MelSpectrogram.mlmodelc");
    const auto noDecoder = scratch("no-decoder");
    std::filesystem::create_directories(noDecoder / "MelSpectrogram.mlmodelc");
    // An encoder package entry counts as present, so the check moves on to the decoder.
    testsupport::ModelArchiveBuilder::writeBytes(noDecoder / "AudioEncoder.mlpackage/Data/com.apple.CoreML/model.mlmodel", "x");
    const auto absent = scratch("absent");

    struct Case {
        std::filesystem::path folder;
        bool prewarm;
        std::filesystem::path missing;
    };
    // Files are checked in the order mel, encoder, decoder. Each message names the .mlmodelc path
    // of the first file missing, even when a package entry exists for another stage.
    const Case cases[] = {
        {absent, false, absent / "MelSpectrogram.mlmodelc"},
        {onlyMel, true, onlyMel / "AudioEncoder.mlmodelc"},
        {noDecoder, false, noDecoder / "TextDecoder.mlmodelc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const auto engine = Murmelo::create<RecordingEngine>(configFor(c.folder, false, false));
        // Prewarm and load run the same file check before any stage loads.
        EXPECT_EQ(errorText([&] { c.prewarm ? engine->prewarmModels() : engine->loadModels(); }),
                  "Model file not found at " + c.missing.string());
        // A failed load does not leave the engine claiming to be busy.
        const auto busy = c.prewarm ? ModelState::prewarming : ModelState::loading;
        // The engine reports the busy state and then falls back to unloaded.
        EXPECT_EQ(engine->reported, walk({ModelState::unloaded, busy, ModelState::unloaded}));
        EXPECT_EQ(engine->modelState(), ModelState::unloaded);
        EXPECT_FALSE(stageLoaded(engine->featureExtractor()));
    }

    const auto withoutFolder = Murmelo::create<RecordingEngine>(configFor(std::nullopt, false, false));
    EXPECT_EQ(errorText([&] { withoutFolder->loadModels(); }), "Model folder is not set.");
    // A missing folder also passes through loading before it fails.
    EXPECT_EQ(withoutFolder->reported, walk({ModelState::unloaded, ModelState::loading, ModelState::unloaded}));
}

TEST_F(EngineModels, AStageThatFailsToLoadPassesItsErrorOnAndTheEngineFallsBackToUnloaded) {
    // Stages load mel, decoder, encoder: the mel model is real, the decoder archive is not.
    const auto broken = scratch("broken");
    std::filesystem::create_directories(broken);
    std::filesystem::copy(folder() / "MelSpectrogram.mlmodelc", broken / "MelSpectrogram.mlmodelc",
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(broken / "AudioEncoder.mlmodelc");
    // The decoder entry holds bytes that are not a model archive, so loading it throws.
    testsupport::ModelArchiveBuilder::writeBytes(broken / "TextDecoder.mlmodelc/model.pt", "not an archive");

    const auto engine = Murmelo::create<RecordingEngine>(configFor(broken, false, false));
    // The platform MLError reaches the caller without being wrapped in a WhisperError.
    EXPECT_THROW(engine->loadModels(), platform::ml::MLError);
    EXPECT_EQ(engine->reported, walk({ModelState::unloaded, ModelState::loading, ModelState::unloaded}));
    // The mel stage loaded first and stays loaded after the failure. The encoder comes after the
    // decoder and never loads.
    EXPECT_TRUE(stageLoaded(engine->featureExtractor()));
    EXPECT_FALSE(stageLoaded(engine->audioEncoder()));
    // The tokenizer is never loaded when a stage fails.
    EXPECT_EQ(engine->tokenizer(), nullptr);
}

TEST_F(EngineModels, TheTokenizerFollowsTheDetectedVariantFromTheEnginesFolders) {
    // Replacement stages without model files: only their sizes count.
    auto decoder = std::make_shared<SizedDecoder>();
    auto encoder = std::make_shared<SizedEncoder>();
    auto config = configFor(stubModelFolder(scratch("english")), false, false);
    config.textDecoder = decoder;
    config.audioEncoder = encoder;
    config.featureExtractor = std::make_shared<FakeFeatureExtractor>();
    // This folder does not exist yet, so the first tokenizer search finds nothing in it and falls
    // through to the model folder.
    config.tokenizerFolder = scratch("empty-tokenizer-folder");

    // Without sizes nothing can be detected.
    decoder->vocabulary.reset();
    // The engine is constructed unloaded because both flags are false.
    const auto engine = Murmelo::create<RecordingEngine>(config);
    try {
        engine->loadModels();
        ADD_FAILURE() << "loaded without a vocabulary size";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::tokenizerUnavailable);
        EXPECT_STREQ(error.what(), "Tokenizer is unavailable");
    }
    // A failed tokenizer step leaves the engine unloaded and the variant at tiny.
    EXPECT_EQ(engine->modelState(), ModelState::unloaded);
    EXPECT_EQ(engine->modelVariant(), ModelVariant::tiny);

    // English-only sizes: the tokenizer of "small.en", found in the hub layout below the model folder.
    decoder->vocabulary = 51864;
    // Set to true beforehand to show that detection overwrites it with false.
    decoder->setIsModelMultilingual(true);
    const auto hubLayout = *engine->modelFolder() / "models/openai/whisper-small.en";
    copyTokenizer(hubLayout);
    // Vocabulary 51864 with width 768 gives smallEn. The tokenizer is found under
    // models/openai/whisper-small.en below the model folder.
    engine->loadModels();
    EXPECT_EQ(engine->modelState(), ModelState::loaded);
    EXPECT_EQ(engine->modelVariant(), ModelVariant::smallEn);
    EXPECT_FALSE(decoder->isModelMultilingual());
    EXPECT_GT(engine->currentTimings().tokenizerLoadTime, 0);
    const auto wrapper = std::dynamic_pointer_cast<const WhisperTokenizerWrapper>(engine->tokenizer());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->tokenizerFolder(), hubLayout);
    EXPECT_EQ(decoder->tokenizer(), engine->tokenizer());

    // A held tokenizer is kept: no detection, no search.
    decoder->vocabulary = 51866;
    // Because a tokenizer is held, this does nothing, even though 51866 is a different size.
    engine->loadTokenizerIfNeeded();
    EXPECT_EQ(engine->modelVariant(), ModelVariant::smallEn);
    EXPECT_FALSE(decoder->isModelMultilingual());

    // The configured tokenizer folder comes before the model folder; a multilingual size with an
    // unknown encoder width is "base".
    engine->setTokenizer(nullptr);
    // Width 640 is not recognised. Combined with vocabulary 51865, the variant is base.
    encoder->width = 640;
    decoder->vocabulary = 51865;
    const auto configured = *engine->tokenizerFolder() / "models/openai/whisper-base";
    copyTokenizer(configured);
    // A tokenizer is also placed at the model folder's root, yet the configured folder's hub
    // layout is the one chosen.
    copyTokenizer(*engine->modelFolder());
    engine->loadTokenizerIfNeeded();
    EXPECT_EQ(engine->modelVariant(), ModelVariant::base);
    EXPECT_TRUE(decoder->isModelMultilingual());
    const auto second = std::dynamic_pointer_cast<const WhisperTokenizerWrapper>(engine->tokenizer());
    ASSERT_NE(second, nullptr);
    // The wrapper records the folder it was read from, which proves the search order.
    EXPECT_EQ(second->tokenizerFolder(), configured);
}

TEST_F(EngineModels, AGivenFolderIsTakenAsItIsAndNoDownloadLeavesTheFolderAlone) {
    const auto engine = Murmelo::create(configFor(std::nullopt, false, false));
    const auto absent = scratch("not-there").string();
    // Download allowed, but a named folder is never checked nor downloaded.
    engine->setupModels("tiny", std::nullopt, "owner/repo", std::nullopt, absent, true, "config.json", "http://127.0.0.1:9");
    EXPECT_EQ(engine->modelFolder(), std::filesystem::path(absent));
    // A later call with no folder and download off keeps the folder already set.
    engine->setupModels("tiny", std::nullopt, "owner/repo", std::nullopt, std::nullopt, false, "config.json", "http://127.0.0.1:9");
    EXPECT_EQ(engine->modelFolder(), std::filesystem::path(absent));
    // setupModels only sets the folder. It loads nothing.
    EXPECT_EQ(engine->modelState(), ModelState::unloaded);
}

TEST(EngineConstruction, FieldsComeFromTheConfigurationOrTheDefaultsAndNothingIsLogged) {
    testsupport::TemporaryDirectory root;
    LogCapture log;
    MurmeloConfig config;
    config.verbose = false;
    config.logLevel = ventrix::Logging::LogLevel::debug;
    config.download = false;
    config.modelFolder = stubModelFolder(root / "model").string();
    config.prewarm = true;
    config.load = false;
    config.featureExtractor = std::make_shared<FakeFeatureExtractor>();
    config.audioEncoder = std::make_shared<SizedEncoder>();
    config.textDecoder = std::make_shared<SizedDecoder>();
    // prewarm true and load false, with replacement stages, leave the engine prewarmed without any
    // tokenizer.
    const auto engine = Murmelo::create(config);
    // Logging off overrides the level, for every line of construction too.
    EXPECT_EQ(engine->modelState(), ModelState::prewarmed);
    EXPECT_FALSE(ventrix::Logging::isEnabled());
    EXPECT_TRUE(log.lines().empty());
    // Defaults: tiny variant, no tokenizer or tokenizer folder, default compute options, summed
    // channels, full-file loading, and no voice activity detector.
    EXPECT_EQ(engine->modelVariant(), ModelVariant::tiny);
    EXPECT_EQ(engine->tokenizer(), nullptr);
    EXPECT_EQ(engine->tokenizerFolder(), std::nullopt);
    EXPECT_EQ(engine->modelCompute(), ModelComputeOptions());
    EXPECT_EQ(engine->audioInputOptions().channelMode, AudioInputOptions::ChannelMode(AudioInputOptions::SumChannels{}));
    EXPECT_EQ(engine->audioInputOptions().audioLoadingMode, AudioInputOptions::AudioLoadingMode(AudioInputOptions::FullFile{}));
    EXPECT_EQ(engine->voiceActivityDetector(), nullptr);

    // Given filters replace those of a given decoder; the download base stands in for the tokenizer folder.
    auto decoder = std::make_shared<TextDecoder>();
    // The decoder starts with a filter of its own, so the replacement below can be seen.
    decoder->setLogitsFilters({std::make_shared<SuppressTokensFilter>(std::vector<int64_t>{1})});
    const auto filter = std::make_shared<SuppressTokensFilter>(std::vector<int64_t>{2});
    // With prewarm absent and load still false, nothing loads.
    config.prewarm.reset();
    config.textDecoder = decoder;
    config.logitsFilters = std::vector<std::shared_ptr<LogitsFiltering>>{filter};
    // No tokenizerFolder is set, so the download base is used for it.
    config.downloadBase = root / "base";
    config.computeOptions = ModelComputeOptions(platform::ml::MLComputeUnits::cpuOnly, std::nullopt, platform::ml::MLComputeUnits::cpuOnly);
    const auto configured = Murmelo::create(config);
    EXPECT_EQ(configured->textDecoder(), decoder);
    ASSERT_EQ(decoder->logitsFilters().size(), 1u);
    EXPECT_EQ(decoder->logitsFilters()[0], filter);
    EXPECT_EQ(configured->tokenizerFolder(), root / "base");
    EXPECT_EQ(configured->modelCompute().melCompute, platform::ml::MLComputeUnits::cpuOnly);
    // An explicit tokenizer folder wins over the download base.
    config.tokenizerFolder = root / "tokenizer";
    EXPECT_EQ(Murmelo::create(config)->tokenizerFolder(), root / "tokenizer");

    // The short form with the most used settings.
    const auto shortForm = Murmelo::create(std::nullopt, root / "base", std::nullopt, (root / "model").string(), std::nullopt, std::nullopt,
                                           nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr, false,
                                           ventrix::Logging::LogLevel::debug, false, false, false);
    EXPECT_EQ(shortForm->modelFolder(), root / "model");
    EXPECT_EQ(shortForm->tokenizerFolder(), root / "base");
    EXPECT_EQ(shortForm->modelState(), ModelState::unloaded);
    // The short form with logging off writes nothing either.
    EXPECT_TRUE(log.lines().empty());
}

TEST(EngineConstruction, TheTokenizerGoesToTheDecoderAndClearingStateResetsOnlyTheTimings) {
    auto audio = std::make_shared<FakeAudioProcessing>();
    MurmeloConfig config;
    config.verbose = false;
    config.download = false;
    config.audioProcessor = audio;
    auto engine = Murmelo::create<TimedEngine>(config);
    // Without a configured decoder, the engine builds a plain TextDecoder.
    EXPECT_NE(dynamic_cast<TextDecoder *>(engine->textDecoder().get()), nullptr);

    const auto tokenizer = makeFakeTokenizer();
    engine->setTokenizer(tokenizer);
    EXPECT_EQ(engine->textDecoder()->tokenizer(), tokenizer);
    // A new decoder is a plain replacement: it does not receive the engine's tokenizer.
    const auto replacement = std::make_shared<FakeTextDecoder>();
    engine->setTextDecoder(replacement);
    EXPECT_EQ(replacement->tokenizer(), nullptr);
    // Setting the tokenizer again reaches the replacement decoder, and setting it to null clears
    // it there too.
    engine->setTokenizer(tokenizer);
    EXPECT_EQ(replacement->tokenizer(), tokenizer);
    engine->setTokenizer(nullptr);
    EXPECT_EQ(replacement->tokenizer(), nullptr);

    std::vector<ModelState> states;
    engine->modelStateCallback = [&](std::optional<ModelState>, ModelState state) { states.push_back(state); };
    // Two timings are changed so the reset can be seen.
    engine->mutableTimings().modelLoading = 2.5;
    engine->mutableTimings().inputAudioSeconds = 30;
    // clearState stops the audio processor once and resets the timings to their start values:
    // inputAudioSeconds 0.001, pipelineStart the largest double, and modelLoading 0.
    engine->clearState();
    EXPECT_EQ(audio->stops, 1);
    EXPECT_DOUBLE_EQ(engine->currentTimings().inputAudioSeconds, 0.001);
    EXPECT_EQ(engine->currentTimings().pipelineStart, std::numeric_limits<double>::max());
    EXPECT_EQ(engine->currentTimings().modelLoading, 0);
    // No model state change is reported by clearState.
    EXPECT_TRUE(states.empty());

    // Tear-down stops capture as well.
    engine.reset();
    EXPECT_EQ(audio->stops, 2);
}
