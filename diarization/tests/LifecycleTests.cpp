/*
 * Checks how the Voxtrel facade gets its diarizer and manages models, either from a PyannoteConfig
 * over a local model folder or from a caller-supplied Diarizer. RecordingDiarizer counts the
 * lifecycle calls the facade makes. The fixture writes the test models once per suite and shares
 * them across tests. The loader and catalog tests check PyannoteModelLoader directly: when it
 * holds models, what prewarming leaves behind, and which folder patterns SpeakerModelCatalog
 * searches.
 */
#include "VentrixCore/Core/ModelDownloaderError.h"
#include "diarization/Models/PyannoteModelLoader.h"
#include "diarization/Models/SpeakerModelCatalog.h"
#include "diarization/PyannoteConfig.h"
#include "diarization/PyannoteDiarizationTimings.h"
#include "diarization/Run/PyannoteDiarizer.h"
#include "diarization/Voxtrel.h"
#include "diarization/VoxtrelDiarizer.h"
#include "diarization/VoxtrelError.h"
#include "diarization/tests/SpeakerTestModels.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

namespace fs = std::filesystem;

/// The configuration the application loads with, over a local model folder.
PyannoteConfig localConfig(const std::optional<std::string> &modelFolder, bool load,
                           std::optional<std::string> downloadBase = std::nullopt) {
    // Arguments are positional. The first is the download base, the fourth the model folder, and
    // the ninth the load flag. The remaining values are the same for every test here.
    return PyannoteConfig(std::move(downloadBase), "ventrixinc/voxtrel-coreml", std::nullopt, modelFolder, false, false,
                          "http://127.0.0.1:9", "main", load, false, ventrix::Logging::LogLevel::error, true, 4,
                          std::nullopt);
}

/// A diarizer that is not model-managed and reports what it was asked.
class RecordingDiarizer : public Diarizer {
public:
    // Reports unloaded and no folder no matter how often it is asked to load. The facade test
    // below therefore shows the facade counting on its own bookkeeping rather than on this state.
    std::optional<fs::path> modelFolder() const override { return std::nullopt; }
    ventrix::ModelState modelState() const override { return ventrix::ModelState::unloaded; }
    void downloadModels(std::stop_token) override { ++downloads; }
    void loadModels(std::stop_token) override { ++loads; }
    void unloadModels() override { ++unloads; }
    DiarizationResult diarize(std::span<const float> audio, const DiarizationOptions *, const DiarizationProgressCallback &,
                              std::stop_token) override {
        samples = audio.size();
        // An empty result, which is enough because the facade test only checks what was passed in.
        return DiarizationResult(0, 0, 1.0f, {}, nullptr, {});
    }
    int downloads = 0, loads = 0, unloads = 0;
    size_t samples = 0;
};

class DiarizerLifecycle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory("voxtrel-lifecycle");
        voxtrel::testing::writeSpeakerModels(folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string root() { return folder_->path().string(); }

private:
    static testsupport::TemporaryDirectory *folder_;
};

testsupport::TemporaryDirectory *DiarizerLifecycle::folder_ = nullptr;

} // namespace

TEST(VoxtrelFacade, NeedsAPyannoteConfigOrADiarizer) {
    try {
        // A default VoxtrelConfig neither is a PyannoteConfig nor carries a diarizer, so
        // construction throws invalidConfiguration.
        Voxtrel facade(VoxtrelConfig{});
        FAIL();
    } catch (const VoxtrelError &error) {
        EXPECT_EQ(error.kind(), VoxtrelError::Kind::invalidConfiguration);
        EXPECT_STREQ(error.what(), "Config must be PyannoteConfig or provide custom diarizer");
    }
    // The defaults name the same repository and revision that localConfig passes, and they set no
    // folder and no token.
    const VoxtrelConfig defaults;
    EXPECT_EQ(defaults.modelDownloadConfig.modelRepo, "ventrixinc/voxtrel-coreml");
    EXPECT_EQ(defaults.modelDownloadConfig.revision, "main");
    EXPECT_FALSE(defaults.modelDownloadConfig.modelFolder);
    EXPECT_FALSE(defaults.modelDownloadConfig.modelToken);
}

TEST(VoxtrelFacade, UsesAGivenDiarizerUnchanged) {
    auto recording = std::make_shared<RecordingDiarizer>();
    VoxtrelConfig config(std::nullopt, true, false, ventrix::Logging::LogLevel::error, true, recording);
    // With this config, constructing the facade downloads and loads exactly once. The later
    // ensureModelsLoaded adds no load, even though modelState still reports unloaded.
    Voxtrel facade(config);
    EXPECT_EQ(facade.diarizer(), recording);
    EXPECT_EQ(recording->downloads, 1);
    EXPECT_EQ(recording->loads, 1);
    facade.ensureModelsLoaded();
    EXPECT_EQ(recording->loads, 1);
    // Ten samples reach the custom diarizer unchanged.
    facade.diarize(std::vector<float>(10, 0.0f), nullptr, {});
    EXPECT_EQ(recording->samples, 10u);
    facade.unloadModels();
    EXPECT_EQ(recording->unloads, 1);
}

TEST_F(DiarizerLifecycle, LoadsFromALocalFolderAndReloadsAfterUnloading) {
    // The load flag is true, so models are loaded during construction and the folder given is the
    // one reported.
    Voxtrel facade(localConfig(root(), true));
    auto diarizer = std::dynamic_pointer_cast<VoxtrelDiarizer>(facade.diarizer());
    ASSERT_TRUE(diarizer);
    EXPECT_EQ(diarizer->modelState(), ventrix::ModelState::loaded);
    EXPECT_EQ(diarizer->modelFolder(), fs::path(root()));

    const auto audio = voxtrel::testing::speakerTurns({{0, 12.0}, {2, 12.0}});
    const auto first = facade.diarize(audio, nullptr, {});
    EXPECT_EQ(first.speakerCount, 2);
    facade.unloadModels();
    EXPECT_EQ(diarizer->modelState(), ventrix::ModelState::unloaded);
    // A new run loads again, and collects its own embeddings only.
    const auto second = facade.diarize(audio, nullptr, {});
    EXPECT_EQ(diarizer->modelState(), ventrix::ModelState::loaded);
    EXPECT_EQ(second.binaryMatrix, first.binaryMatrix);
    const auto *a = dynamic_cast<const PyannoteDiarizationTimings *>(first.timings.get());
    const auto *b = dynamic_cast<const PyannoteDiarizationTimings *>(second.timings.get());
    ASSERT_TRUE(a && b);
    // Equal counts show that the second run does not add to embeddings kept from the first.
    EXPECT_EQ(a->numberOfEmbeddings, b->numberOfEmbeddings);
}

TEST_F(DiarizerLifecycle, NothingIsTouchedUntilTheFirstRun) {
    // The load flag is false, so construction leaves the models unloaded and the first diarize
    // loads them.
    Voxtrel facade(localConfig(root(), false));
    EXPECT_EQ(facade.diarizer()->modelState(), ventrix::ModelState::unloaded);
    // An 8 s single-speaker tone, so the first lazy load is followed by a real run that finds one
    // speaker.
    const auto result = facade.diarize(voxtrel::testing::speakerTone(1, 8.0), nullptr, {});
    EXPECT_EQ(result.speakerCount, 1);
}

TEST_F(DiarizerLifecycle, MissingModelsWithoutDownloadingFail) {
    testsupport::TemporaryDirectory empty;
    // No model folder is given, and the download base is an empty directory, so no local models
    // can be found.
    Voxtrel facade(localConfig(std::nullopt, false, empty.path().string()));
    try {
        facade.ensureModelsLoaded();
        FAIL();
    } catch (const ventrix::ModelDownloaderError &error) {
        EXPECT_STREQ(error.what(),
                     "No valid local models found for repo 'ventrixinc/voxtrel-coreml' and download is disabled.");
    }
    // The failed attempt leaves the diarizer unloaded rather than in a partial state.
    EXPECT_EQ(facade.diarizer()->modelState(), ventrix::ModelState::unloaded);
}

TEST_F(DiarizerLifecycle, LoaderKeepsNothingAfterPrewarmOrUnload) {
    auto config = std::make_shared<const PyannoteConfig>(localConfig(root(), false));
    auto loader = std::make_shared<PyannoteModelLoader>(config, SpeakerModelCatalog::segmenter(),
                                                        SpeakerModelCatalog::embedder(), SpeakerModelCatalog::plda());
    try {
        // Asking for a diarizer before any load throws modelUnavailable.
        loader->makeDiarizer(loader);
        FAIL();
    } catch (const VoxtrelError &error) {
        EXPECT_EQ(error.kind(), VoxtrelError::Kind::modelUnavailable);
        EXPECT_STREQ(error.what(), "Pyannote models are not loaded");
    }
    // A load with the second argument true holds no models afterwards, and neither does unloading.
    loader->loadModels(root(), true, {});
    EXPECT_FALSE(loader->models());
    loader->unloadModels();
    EXPECT_FALSE(loader->models());
    // A load with false keeps the models: three model infos, with the segmenter on the W32A32
    // variant.
    loader->loadModels(root(), false, {});
    ASSERT_TRUE(loader->models());
    EXPECT_EQ(loader->models()->modelInfos().size(), 3u);
    EXPECT_EQ(loader->models()->segmenterModelInfo.variant, "W32A32");
    // Each makeDiarizer call creates a new actor; actors are not shared between diarizers.
    EXPECT_NE(loader->makeDiarizer(loader)->actor(), loader->makeDiarizer(loader)->actor());
    loader->unloadModels();
    EXPECT_FALSE(loader->models());
}

TEST(SpeakerModelCatalog, EntriesNameTheRepositoryFolders) {
    // Each pattern is folder, version and variant followed by a wildcard.
    EXPECT_EQ(SpeakerModelCatalog::segmenter().searchPattern(), "speaker_segmenter/pyannote-v3/W32A32/*");
    EXPECT_EQ(SpeakerModelCatalog::embedder().searchPattern(), "speaker_embedder/pyannote-v3/W32A32/*");
    EXPECT_EQ(SpeakerModelCatalog::plda().searchPattern(), "speaker_clusterer/pyannote-v4/W32A32/*");
    EXPECT_EQ(SpeakerModelCatalog::embedder().computeUnits, platform::ml::MLComputeUnits::cpuAndNeuralEngine);
    // A version passed to the catalog replaces the default version.
    EXPECT_EQ(SpeakerModelCatalog::segmenter("v9").version, "v9");
}
