/*
 * Drives SpeakerDiarizationService through TestableSpeakerService and FakeVoxtrel.
 * TestableSpeakerService swaps model download, engine creation and audio loading for test hooks.
 * FakeVoxtrel diarizes nothing and returns the result it is given. Settings live in a temporary
 * QSettings under speakerDiarization keys, and the data root is a Quillon folder in a temporary
 * directory. ServiceCall runs each call apart from the test with a stop token, and waitUntil polls
 * for state the service updates after a call returns.
 */
#include "QuillonDesk/Services/SpeakerDiarizationService.h"

#include "QtTestApplication.h"
#include "QuillonDesk/Services/SpeakerDiarizationError.h"
#include "ServiceTestSupport.h"
#include "VentrixCore/Core/Cancellation.h"
#include "diarization/Results/DiarizationResult.h"
#include "diarization/PyannoteConfig.h"
#include "diarization/PyannoteDiarizationOptions.h"
#include "diarization/Voxtrel.h"
#include "testing/LoopbackServer.h"
#include "testing/TemporaryDirectory.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace quillon;
using quillon::tests::ServiceCall;
using quillon::tests::waitUntil;

namespace {

// Fixes the result's other constructor arguments, so each test varies only the segments.
voxtrel::DiarizationResult diarization(std::vector<voxtrel::SpeakerSegment> segments) {
    return voxtrel::DiarizationResult(2, 100, 10.0f, std::move(segments), nullptr, {});
}

/// A diarization engine that loads nothing and answers with the result the test gives it.
class FakeVoxtrel : public voxtrel::Voxtrel {
public:
    // The config is copied with loading and downloading switched off before the base constructor
    // receives it.
    explicit FakeVoxtrel(const voxtrel::PyannoteConfig &config) : Voxtrel(withoutLoading(config)) {}

    // Records the sample count and, only for Pyannote options, the requested speaker count, then
    // reports 50 of 100 units, the 0.5 the analysis test expects. samples is set before the stop
    // check, so samples stays 0 only when diarize never ran.
    voxtrel::DiarizationResult diarize(std::span<const float> audio, const voxtrel::DiarizationOptions *options,
                                       const voxtrel::DiarizationProgressCallback &progress, std::stop_token stop) override {
        samples = audio.size();
        if (const auto *pyannote = dynamic_cast<const voxtrel::PyannoteDiarizationOptions *>(options)) {
            requestedSpeakers = pyannote->numberOfSpeakers;
        }
        auto report = ventrix::Progress::create(100);
        report->setCompletedUnitCount(50);
        if (progress) progress(*report);
        ventrix::throwIfCancelled(stop);
        return result;
    }
    void unloadModels() override { ++unloads; }

    voxtrel::DiarizationResult result;
    size_t samples = 0;
    std::optional<int64_t> requestedSpeakers;
    // Atomic because the cancel test reads it while the analysis is still running.
    std::atomic<int> unloads{0};

private:
    static voxtrel::PyannoteConfig withoutLoading(voxtrel::PyannoteConfig config) {
        config.load = false;
        config.download = false;
        return config;
    }
};

class TestableSpeakerService : public SpeakerDiarizationService {
public:
    using SpeakerDiarizationService::SpeakerDiarizationService;

    // Must be set before downloadModel runs. It receives the service's download config, and its
    // result stands for the downloaded folder.
    std::function<std::optional<std::filesystem::path>(const voxtrel::PyannoteConfig &)> download;
    // The default audio is 16000 silent samples, the count the analysis test checks on the engine.
    std::function<std::vector<float>(const QString &)> audio = [](const QString &) { return std::vector<float>(16000, 0.0f); };
    // Copied into every engine makeEngine creates, so set it before the call it should answer.
    voxtrel::DiarizationResult nextResult;
    // Holds the last engine made, so its records can be read after the service has let go of it.
    std::shared_ptr<FakeVoxtrel> engine;
    std::optional<std::string> configFolder;

protected:
    std::optional<std::filesystem::path> downloadSpeakerModels(const voxtrel::PyannoteConfig &config, std::stop_token) override {
        return download(config);
    }
    std::shared_ptr<voxtrel::Voxtrel> makeEngine(const voxtrel::PyannoteConfig &config, std::stop_token) override {
        configFolder = config.modelDownloadConfig.modelFolder;
        engine = std::make_shared<FakeVoxtrel>(config);
        engine->result = nextResult;
        return engine;
    }
    std::vector<float> loadAudio(const QString &path) override { return audio(path); }
};

class SpeakerServiceTest : public ::testing::Test {
protected:
    // The test application must exist before any service. Settings and data root both live in
    // folder_, so every test starts from an empty folder.
    void SetUp() override {
        quillon::tests::testApplication();
        settings_ = quillon::tests::temporarySettings(QString::fromStdString(folder_.path().string()));
        dataRoot_ = QString::fromStdString((folder_.path() / "Quillon").string());
    }
    // Each new service reads the settings when constructed, which lets a test check what a restart
    // would see.
    std::unique_ptr<TestableSpeakerService> makeService() {
        SpeakerDiarizationService::Environment environment;
        environment.dataRoot = dataRoot_;
        environment.settings = settings_.get();
        return std::make_unique<TestableSpeakerService>(environment);
    }
    // Creates a model folder under the data root's SpeakerModels. A stored model path is kept only
    // while its folder exists.
    QString installedModel() {
        const auto path = folder_.path() / "Quillon" / "SpeakerModels" / "models" / "voxtrel";
        std::filesystem::create_directories(path);
        return QString::fromStdString(path.string());
    }

    testsupport::TemporaryDirectory folder_{"speaker-service"};
    std::unique_ptr<QSettings> settings_;
    QString dataRoot_;
};

// The last segment lies outside every interval the tests produce, so its label comes from the
// nearest-midpoint rule.
QList<TranscriptSegment> transcript() {
    return {TranscriptSegment(0, 4, "first"), TranscriptSegment(4, 9, "second"), TranscriptSegment(12, 13, "third")};
}

} // namespace

TEST_F(SpeakerServiceTest, SettingsStartOffWithoutAModelAndAreStoredOnEveryAssignment) {
    {
        // A fresh service has no model and no count, and it writes the off state to settings.
        auto service = makeService();
        EXPECT_FALSE(service->isEnabled());
        EXPECT_EQ(settings_->value("speakerDiarization.enabled").toBool(), false);
        EXPECT_EQ(service->expectedSpeakerCount(), std::nullopt);
        EXPECT_EQ(service->modelPath(), std::nullopt);
        EXPECT_EQ(service->modelsDirectory(), dataRoot_ + "/SpeakerModels");
    }
    // Stored counts of 0 or below read as automatic, and a positive count is kept.
    const std::vector<std::pair<int, std::optional<int>>> counts = {{0, std::nullopt}, {-2, std::nullopt}, {3, 3}};
    for (const auto &[stored, expected] : counts) {
        settings_->setValue("speakerDiarization.expectedCount", stored);
        EXPECT_EQ(makeService()->expectedSpeakerCount(), expected) << stored;
    }
    auto service = makeService();
    QSignalSpy countChanged(service.get(), &SpeakerDiarizationService::expectedSpeakerCountChanged);
    // This service read 3 when built, so clearing the count is a change: 0 is stored and the
    // signal fires once.
    service->setExpectedSpeakerCount(std::nullopt);
    EXPECT_EQ(settings_->value("speakerDiarization.expectedCount").toInt(), 0);
    EXPECT_EQ(countChanged.count(), 1);
    QSignalSpy enabledChanged(service.get(), &SpeakerDiarizationService::isEnabledChanged);
    // The service read false before this write, so the next call sees no change, yet it still
    // overwrites the true.
    settings_->setValue("speakerDiarization.enabled", true);
    service->setIsEnabled(false); // unchanged: stored again, not announced
    EXPECT_EQ(enabledChanged.count(), 0);
    EXPECT_EQ(settings_->value("speakerDiarization.enabled").toBool(), false);

    // An installed model keeps the stored choice; one deleted outside the application is forgotten.
    const QString model = installedModel();
    settings_->setValue("speakerDiarization.modelPath", model);
    settings_->setValue("speakerDiarization.enabled", true);
    EXPECT_TRUE(makeService()->isEnabled());
    EXPECT_EQ(makeService()->modelPath(), model);
    // With the folder gone, the next service removes the key and switches diarization off.
    std::filesystem::remove_all(model.toStdString());
    auto forgetting = makeService();
    EXPECT_EQ(forgetting->modelPath(), std::nullopt);
    EXPECT_FALSE(settings_->contains("speakerDiarization.modelPath"));
    EXPECT_FALSE(forgetting->isEnabled());
}

TEST_F(SpeakerServiceTest, DownloadRecordsTheFolderAndSwitchesOnOrKeepsTheError) {
    auto service = makeService();
    const QString model = installedModel();
    std::mutex lock;
    std::condition_variable release;
    bool released = false;
    int downloads = 0;
    // Checks the config, counts calls and blocks until released, so the first download is still
    // running when the second is tried.
    service->download = [&](const voxtrel::PyannoteConfig &config) -> std::optional<std::filesystem::path> {
        EXPECT_TRUE(config.download);
        EXPECT_FALSE(config.load);
        EXPECT_EQ(config.modelDownloadConfig.modelRepo, "ventrixinc/voxtrel-coreml");
        EXPECT_EQ(config.modelDownloadConfig.downloadBase, (dataRoot_ + "/SpeakerModels").toStdString());
        std::unique_lock guard(lock);
        ++downloads;
        release.wait(guard, [&] { return released; });
        return std::filesystem::path(model.toStdString());
    };
    ServiceCall first([&](std::stop_token stop) { service->downloadModel(stop); });
    // Progress 0.0 shows that the first download has started.
    ASSERT_TRUE(waitUntil([&] { return service->downloadProgress() == 0.0; }));
    // A second request during a running download returns at once without calling download again,
    // which the count of 1 below confirms.
    ServiceCall second([&](std::stop_token stop) { service->downloadModel(stop); });
    ASSERT_TRUE(second.finish());
    {
        std::lock_guard guard(lock);
        released = true;
    }
    release.notify_all();
    ASSERT_TRUE(first.finish());
    // Model path, settings and enabled state change only after the call returns, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return service->modelPath().has_value(); }));
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(*service->modelPath(), model);
    EXPECT_EQ(settings_->value("speakerDiarization.modelPath").toString(), model);
    EXPECT_TRUE(service->isEnabled());
    EXPECT_EQ(settings_->value("speakerDiarization.enabled").toBool(), true);
    EXPECT_TRUE(waitUntil([&] { return !service->downloadProgress().has_value(); }));
    EXPECT_EQ(service->lastError(), std::nullopt);

    // Failures: the hub's own words, or the missing-folder sentence; the installed model stays.
    const std::vector<std::pair<std::function<std::optional<std::filesystem::path>(const voxtrel::PyannoteConfig &)>, QString>> failures = {
        {[](auto &) -> std::optional<std::filesystem::path> { throw std::runtime_error("hub unreachable"); }, "hub unreachable"},
        {[](auto &) { return std::optional<std::filesystem::path>(); },
         "The speaker model folder could not be used. Delete the model and download it again."},
    };
    // Each failure leaves its message in lastError, no progress, and the earlier model path in
    // place.
    for (const auto &[download, message] : failures) {
        service->download = download;
        ServiceCall failing([&](std::stop_token stop) { service->downloadModel(stop); });
        ASSERT_TRUE(failing.finish());
        ASSERT_TRUE(waitUntil([&] { return service->lastError() == message; }));
        EXPECT_FALSE(service->downloadProgress().has_value());
        EXPECT_EQ(service->modelPath(), model);
    }
}

TEST_F(SpeakerServiceTest, IdentifiesSpeakersWithAFreshEngineAndUnloadsIt) {
    auto service = makeService();
    QSignalSpy progress(service.get(), &SpeakerDiarizationService::analysisProgressChanged);
    // Without a stored model the call fails before any progress is reported.
    ServiceCall missing([&](std::stop_token stop) { service->identifySpeakers("/audio.wav", transcript(), stop); });
    ASSERT_TRUE(missing.finish());
    EXPECT_EQ(missing.errorText(), "The speaker model has not been downloaded. Open Settings > Models and download Voxtrel first.");
    EXPECT_EQ(progress.count(), 0);

    const QString model = installedModel();
    settings_->setValue("speakerDiarization.modelPath", model);
    service = makeService();
    service->setExpectedSpeakerCount(2);
    // Speaker 0 covers [0,5], the two-speaker segment is ignored, and speaker 1 covers [5,10]. So
    // [0,4] gets Speaker 1, and [4,9] overlaps 1 s and 4 s and gets Speaker 2. [12,13] overlaps
    // nothing, and its midpoint 12.5 is nearer 7.5, so Speaker 2.
    service->nextResult = diarization({voxtrel::SpeakerSegment(voxtrel::SpeakerInfo::speaker(0), 0, 5, 10),
                                       voxtrel::SpeakerSegment(voxtrel::SpeakerInfo::multiple({0, 1}), 5, 6, 10),
                                       voxtrel::SpeakerSegment(voxtrel::SpeakerInfo::speaker(1), 5, 10, 10)});
    std::vector<double> fractions;
    // Records only set values. The final clearing is checked through analysisProgress being empty
    // in the wait below.
    QObject::connect(service.get(), &SpeakerDiarizationService::analysisProgressChanged, [&] {
        if (service->analysisProgress()) fractions.push_back(*service->analysisProgress());
    });
    QList<TranscriptSegment> labelled;
    ServiceCall call([&](std::stop_token stop) { labelled = service->identifySpeakers("/audio.wav", transcript(), stop); });
    ASSERT_TRUE(call.finish());
    ASSERT_FALSE(call.error) << call.errorText();
    ASSERT_EQ(labelled.size(), 3);
    EXPECT_EQ(labelled[0].speaker, QString("Speaker 1"));
    EXPECT_EQ(labelled[1].speaker, QString("Speaker 2"));
    EXPECT_EQ(labelled[2].speaker, QString("Speaker 2"));
    // The engine was built from the stored model folder, asked for two speakers, given the whole
    // audio and unloaded once.
    EXPECT_EQ(service->configFolder, model.toStdString());
    EXPECT_EQ(service->engine->requestedSpeakers, 2);
    EXPECT_EQ(service->engine->samples, 16000u);
    EXPECT_EQ(service->engine->unloads, 1);
    // The posted changes arrive after the call returned: 0, the engine's half, then none.
    ASSERT_TRUE(waitUntil([&] { return fractions.size() == 2 && !service->analysisProgress().has_value(); }));
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(service->activeVoxtrel(), nullptr);

    // Automatic counting, and a result without any single speaker.
    service->setExpectedSpeakerCount(std::nullopt);
    service->nextResult = diarization({voxtrel::SpeakerSegment(voxtrel::SpeakerInfo::noMatch(), 0, 5, 10)});
    ServiceCall nobody([&](std::stop_token stop) { service->identifySpeakers("/audio.wav", transcript(), stop); });
    ASSERT_TRUE(nobody.finish());
    EXPECT_EQ(nobody.errorText(), "No clear speaker profiles could be identified in the audio.");
    EXPECT_EQ(service->engine->requestedSpeakers, std::nullopt);
    // Still 1, because makeEngine built a fresh fake for this analysis, unloaded once although no
    // speaker was found.
    EXPECT_EQ(service->engine->unloads, 1);
}

TEST_F(SpeakerServiceTest, ACancelWhileTheAudioLoadsEndsAsCancelledAfterUnloading) {
    settings_->setValue("speakerDiarization.modelPath", installedModel());
    auto service = makeService();
    std::atomic<bool> loading{false};
    std::atomic<bool> proceed{false};
    // Holds the analysis inside audio loading, after its engine exists and progress is shown,
    // until proceed is set.
    service->audio = [&](const QString &) {
        loading = true;
        while (!proceed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::vector<float>(1600, 0.0f);
    };
    ServiceCall call([&](std::stop_token stop) { service->identifySpeakers("/audio.wav", transcript(), stop); });
    ASSERT_TRUE(waitUntil([&] { return loading.load() && service->analysisProgress().has_value(); }));
    EXPECT_NE(service->activeVoxtrel(), nullptr);
    service->cancel();
    EXPECT_EQ(service->activeVoxtrel(), nullptr);
    EXPECT_FALSE(service->analysisProgress().has_value()) << "a cancel clears the progress at once";
    EXPECT_EQ(service->engine->unloads, 0) << "the analysis still holds its engine";
    // With the stop requested and the loader released, the analysis unloads its engine and throws
    // CancellationError before diarize is reached.
    call.requestStop();
    proceed = true;
    ASSERT_TRUE(call.finish());
    EXPECT_TRUE(call.failedWith<ventrix::CancellationError>()) << call.errorText();
    EXPECT_EQ(service->engine->unloads, 1);
    EXPECT_EQ(service->engine->samples, 0u) << "nothing was diarized after the cancel";
    // Waits 50 ms for any late update, and progress must stay cleared.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(service->analysisProgress().has_value());
}

TEST_F(SpeakerServiceTest, DeleteRemovesTheModelsFolderAndForgetsTheModel) {
    const QString model = installedModel();
    settings_->setValue("speakerDiarization.modelPath", model);
    settings_->setValue("speakerDiarization.enabled", true);
    auto service = makeService();
    // Removes the whole SpeakerModels folder, not only the model inside it, and drops the stored
    // path.
    service->deleteModel();
    EXPECT_FALSE(QFileInfo::exists(service->modelsDirectory()));
    EXPECT_EQ(service->modelPath(), std::nullopt);
    EXPECT_FALSE(settings_->contains("speakerDiarization.modelPath"));
    EXPECT_TRUE(service->isEnabled()) << "switched off at the next start";
    service->deleteModel(); // nothing there: no error
    // Only SpeakerModels goes, and the data root itself remains.
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "Quillon"));

}

TEST_F(SpeakerServiceTest, DeleteRefusesAModelsFolderThatLeadsOutOfTheDataFolder) {
    // A models folder that is a link would have the delete remove whatever it points at: the
    // guard resolves it and refuses anything not strictly inside the data folder.
    const auto outside = folder_.path() / "Outside";
    std::filesystem::create_directories(outside / "models");
    std::ofstream(outside / "models" / "keep.bin") << "someone else's";
    struct Case {
        const char *name;
        std::filesystem::path dataRoot;
        std::filesystem::path linkTarget;
        std::filesystem::path survivor;
    };
    // The second case points SpeakerModels at its own data root, so following the link would
    // delete kept.txt.
    const std::vector<Case> cases = {
        {"link to a folder outside", folder_.path() / "Hostile1", outside, outside / "models" / "keep.bin"},
        {"link to the data folder itself", folder_.path() / "Hostile2", folder_.path() / "Hostile2",
         folder_.path() / "Hostile2" / "kept.txt"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // Recreated in each pass, so both cases start with Hostile2 and kept.txt present.
        std::filesystem::create_directories(folder_.path() / "Hostile2");
        std::ofstream(folder_.path() / "Hostile2" / "kept.txt") << "kept";
        std::filesystem::create_directories(item.dataRoot);
        std::filesystem::create_directory_symlink(item.linkTarget, item.dataRoot / "SpeakerModels");
        SpeakerDiarizationService::Environment hostile;
        hostile.dataRoot = QString::fromStdString(item.dataRoot.string());
        hostile.settings = settings_.get();
        TestableSpeakerService service(hostile);
        // A delete that does not throw is a failure, and the refusal must carry the
        // invalidModelFolder case.
        try {
            service.deleteModel();
            ADD_FAILURE() << "the delete was not refused";
        } catch (const SpeakerDiarizationError &error) {
            EXPECT_EQ(error.errorCase(), SpeakerDiarizationError::Case::invalidModelFolder);
        }
        EXPECT_TRUE(std::filesystem::exists(item.survivor));
    }
}

TEST(SpeakerServiceConfiguration, AnalysisAndDownloadSettings) {
    // Static builders that need no service. The download config fetches into the base folder
    // without loading, and the analysis config loads from a given folder without downloading.
    const auto download = SpeakerDiarizationService::downloadConfig("/data/Quillon/SpeakerModels", "https://hub.example");
    EXPECT_TRUE(download.download);
    EXPECT_FALSE(download.load);
    EXPECT_EQ(download.modelDownloadConfig.downloadBase, "/data/Quillon/SpeakerModels");
    EXPECT_EQ(download.modelDownloadConfig.modelFolder, std::nullopt);
    EXPECT_EQ(download.modelDownloadConfig.revision, "main");
    EXPECT_EQ(download.modelDownloadConfig.modelToken, std::nullopt);
    EXPECT_TRUE(download.fullRedundancy);
    EXPECT_EQ(download.concurrentSegmenterWorkers, 4);
    EXPECT_EQ(download.concurrentEmbedderWorkers, std::nullopt);
    const auto analysis = SpeakerDiarizationService::analysisConfig("/models/voxtrel", "https://hub.example");
    EXPECT_FALSE(analysis.download);
    EXPECT_TRUE(analysis.load);
    EXPECT_EQ(analysis.modelDownloadConfig.downloadBase, std::nullopt);
    EXPECT_EQ(analysis.modelDownloadConfig.modelFolder, "/models/voxtrel");
    // The requested count passes through unchanged, and nullopt stays nullopt for automatic
    // counting.
    const auto options = SpeakerDiarizationService::diarizationOptions(2);
    EXPECT_EQ(options.numberOfSpeakers, 2);
    EXPECT_TRUE(options.useExclusiveReconciliation);
    EXPECT_EQ(options.centroidSource, voxtrel::SpeakerCentroidSource::finalAssignment);
    EXPECT_TRUE(options.clipTimestamps.empty());
    EXPECT_EQ(SpeakerDiarizationService::diarizationOptions(std::nullopt).numberOfSpeakers, std::nullopt);
}

// The hub's 401 or 404 for speaker models reads as where models converted elsewhere go; the four
// models placed there are installed without asking the hub.
TEST_F(SpeakerServiceTest, ModelsTheHubDoesNotOfferSayWhereToPutThemAndPlacedModelsAreInstalled) {
    // The loopback hub answers every GET with 401 and a JSON error body.
    testsupport::LoopbackServer hub;
    hub.get(".*", [](const httplib::Request &, httplib::Response &response) {
        response.status = 401;
        response.set_content("{\"error\":\"Repository not found\"}", "application/json");
    });
    SpeakerDiarizationService::Environment environment;
    environment.dataRoot = dataRoot_;
    environment.settings = settings_.get();
    environment.endpoint = hub.baseUrl();
    SpeakerDiarizationService service(environment);
    // The message names the repository and this data root's SpeakerModels folder.
    const QString expected = "The model hub offers no speaker models for this computer (repository ventrixinc/voxtrel-coreml). "
                             "To use models you converted yourself, put them in " +
                             dataRoot_ + "/SpeakerModels and choose Download again.";
    ServiceCall call([&](std::stop_token stop) { service.downloadModel(stop); });
    ASSERT_TRUE(call.finish());
    ASSERT_TRUE(waitUntil([&] { return service.lastError().has_value() && !service.downloadProgress().has_value(); }));
    EXPECT_EQ(service.lastError(), expected);

    // With these four model folders under SpeakerModels, the next download installs that folder
    // itself.
    for (const char *model : {"speaker_segmenter/pyannote-v3/W32A32/SpeakerSegmenter.mlmodelc",
                              "speaker_embedder/pyannote-v3/W32A32/SpeakerEmbedderPreprocessor.mlmodelc",
                              "speaker_embedder/pyannote-v3/W32A32/SpeakerEmbedder.mlmodelc",
                              "speaker_clusterer/pyannote-v4/W32A32/PldaProjector.mlmodelc"})
        std::filesystem::create_directories(folder_.path() / "Quillon" / "SpeakerModels" / model);
    // Cleared first, so the count below covers only the second download.
    hub.clearRequests();
    ServiceCall placed([&](std::stop_token stop) { service.downloadModel(stop); });
    ASSERT_TRUE(placed.finish());
    ASSERT_TRUE(waitUntil([&] { return service.modelPath().has_value(); }));
    EXPECT_EQ(service.modelPath(), dataRoot_ + "/SpeakerModels");
    EXPECT_TRUE(service.isEnabled());
    EXPECT_EQ(service.lastError(), std::nullopt);
    EXPECT_EQ(hub.requestCount(), 0u);
}
