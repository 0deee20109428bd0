#include "QuillonDesk/Services/WhisperService.h"

#include "Murmelo/Engine/Murmelo.h"
#include "QtTestApplication.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/WhisperServiceError.h"
#include "ServiceTestSupport.h"
#include "VentrixCore/Core/Cancellation.h"
#include "testing/LoopbackServer.h"
#include "testing/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace quillon;
using quillon::tests::ServiceCall;
using quillon::tests::waitUntil;

namespace {

// Builds an engine segment. When probabilities are given, words gets one WordTiming per
// probability with only its probability filled in. Otherwise words stays unset, so the segment
// carries no word timings at all, which is a separate case from an empty list.
murmelo::TranscriptionSegment engineSegment(float start, float end, std::string text, float avgLogprob = -0.2f,
                                            float compressionRatio = 1.5f, std::optional<std::vector<float>> probabilities = {}) {
    murmelo::TranscriptionSegment segment;
    segment.start = start;
    segment.end = end;
    segment.text = std::move(text);
    segment.avgLogprob = avgLogprob;
    segment.compressionRatio = compressionRatio;
    if (probabilities) {
        segment.words = std::vector<murmelo::WordTiming>();
        for (float p : *probabilities) {
            murmelo::WordTiming word;
            word.probability = p;
            segment.words->push_back(word);
        }
    }
    return segment;
}

/// An engine that loads nothing and transcribes with the segments the test gives it, optionally
/// holding the transcription until it is stopped.
class FakeEngine : public murmelo::Murmelo {
public:
    explicit FakeEngine(const murmelo::MurmeloConfig &config) : Murmelo(config) {}

    // Records the path and decoding options for later checks. In held mode it waits on a predicate
    // that is never true, so only a stop request ends the wait. It then throws its own message,
    // which lets the cancel test check that the service reports cancellation instead of this text.
    Results transcribe(const std::string &audioPath, const std::optional<murmelo::AudioInputOptions> &,
                       const std::optional<murmelo::DecodingOptions> &options, const murmelo::DecodingProgressCallback &,
                       std::stop_token stop) override {
        transcribedPath = audioPath;
        usedOptions = options;
        transcribing = true;
        if (holdUntilStopped) {
            std::mutex lock;
            std::condition_variable_any wake;
            std::unique_lock guard(lock);
            wake.wait(guard, stop, [] { return false; });
            transcribing = false;
            throw std::runtime_error("the engine's own words while stopping");
        }
        // The flag is cleared before returning or throwing. An unloadModels call made after
        // transcribe has left therefore never counts as an unload during transcription.
        transcribing = false;
        if (failure) throw std::runtime_error(*failure);
        // The result's language is fixed at "de". This lets the tests show that the reported
        // language comes from the result, not from the language the caller asked for.
        return {std::make_shared<murmelo::TranscriptionResult>("", segments, "de", murmelo::TranscriptionTimings{})};
    }
    void unloadModels() override {
        // Remembers whether any unload arrived while transcribe was still inside, and counts every
        // unload.
        unloadedWhileTranscribing = unloadedWhileTranscribing || transcribing;
        ++unloads;
    }

    std::vector<murmelo::TranscriptionSegment> segments;
    std::optional<std::string> failure;
    bool holdUntilStopped = false;
    std::string transcribedPath;
    std::optional<murmelo::DecodingOptions> usedOptions;
    // These are atomic because the test polls them while the transcription may still be running in
    // the ServiceCall.
    std::atomic<bool> transcribing{false};
    std::atomic<bool> unloadedWhileTranscribing{false};
    std::atomic<int> unloads{0};
};

/// The service with the hub and the engine replaced.
class TestableWhisperService : public WhisperService {
public:
    using WhisperService::WhisperService;

    // By default discovery finds nothing, and download has no default at all. A test that reaches
    // downloadModelFolder must set the download hook first.
    std::function<std::vector<std::string>()> discover = [] { return std::vector<std::string>{}; };
    std::function<std::filesystem::path(const std::string &, const std::function<void(double)> &, std::stop_token)> download;
    std::shared_ptr<FakeEngine> engine;
    std::optional<murmelo::MurmeloConfig> engineConfigUsed;

protected:
    std::vector<std::string> fetchAvailableModelNames() override { return discover(); }
    std::filesystem::path downloadModelFolder(const std::string &variant, const std::function<void(double)> &progress,
                                              std::stop_token stop) override {
        return download(variant, progress, stop);
    }
    // Every engine creation replaces engine, so after a run it points at that run's engine. The
    // next* values are copied in at creation, so they must be set before transcribe is called.
    std::shared_ptr<murmelo::Murmelo> makeEngine(const murmelo::MurmeloConfig &config) override {
        engineConfigUsed = config;
        engine = std::make_shared<FakeEngine>(config);
        engine->segments = nextSegments;
        engine->failure = nextFailure;
        engine->holdUntilStopped = holdNext;
        return engine;
    }

public:
    std::vector<murmelo::TranscriptionSegment> nextSegments;
    std::optional<std::string> nextFailure;
    bool holdNext = false;
};

/// A speaker service that labels every segment as the second speaker, or fails.
class LabellingSpeakerService : public SpeakerDiarizationService {
public:
    using SpeakerDiarizationService::SpeakerDiarizationService;
    // Counts calls and throws the configured failure if there is one. Otherwise it returns a copy
    // with every speaker set to "Speaker 2", so labelled output can be told apart from the default
    // "Speaker 1".
    QList<TranscriptSegment> identifySpeakers(const QString &, const QList<TranscriptSegment> &segments, std::stop_token) override {
        ++calls;
        if (failure) throw std::runtime_error(*failure);
        auto labelled = segments;
        for (auto &segment : labelled) segment.speaker = QString("Speaker 2");
        return labelled;
    }
    int calls = 0;
    std::optional<std::string> failure;
};

class WhisperServiceTest : public ::testing::Test {
protected:
    // Ensures the Qt application exists before any QObject is made. Settings live under the
    // temporary folder, and the models directory is Quillon/WhisperModels inside it.
    void SetUp() override {
        quillon::tests::testApplication();
        settings_ = quillon::tests::temporarySettings(QString::fromStdString(folder_.path().string()));
        modelsDirectory_ = QString::fromStdString((folder_.path() / "Quillon" / "WhisperModels").string());
    }
    // Each call builds a fresh service that reads the registry and selection from the same
    // settings. Creating a second one is how the tests simulate a restart.
    std::unique_ptr<TestableWhisperService> makeService() {
        WhisperService::Environment environment;
        environment.modelsDirectory = modelsDirectory_;
        environment.settings = settings_.get();
        return std::make_unique<TestableWhisperService>(environment);
    }
    // Creates the folder on disk so the service's existence check keeps it. An empty name creates
    // the models directory itself.
    QString modelFolder(const QString &name) {
        const QString path = modelsDirectory_ + "/" + name;
        std::filesystem::create_directories(path.toStdString());
        return path;
    }
    // The registry is stored as JSON bytes under whisper.installedModels, mapping model ids to
    // folder paths. Bytes that cannot be parsed read back as an empty object.
    void storeRegistry(const QJsonObject &object) { settings_->setValue("whisper.installedModels", QJsonDocument(object).toJson()); }
    QJsonObject storedRegistry() const { return QJsonDocument::fromJson(settings_->value("whisper.installedModels").toByteArray()).object(); }

    testsupport::TemporaryDirectory folder_{"whisper-service"};
    std::unique_ptr<QSettings> settings_;
    QString modelsDirectory_;
};

QStringList ids(const QList<WhisperModelDescriptor> &models) {
    QStringList list;
    for (const auto &model : models) list.append(model.id);
    return list;
}

} // namespace

// Right after construction, the service has already written an empty registry into settings.
// Exactly one catalogue entry is recommended, and no pipeline is active.
TEST_F(WhisperServiceTest, StartsWithTheCatalogueTheDefaultSelectionAndAnEmptyRegistry) {
    auto service = makeService();
    EXPECT_EQ(service->selectedModelID(), "large-v3-v20240930_626MB");
    EXPECT_TRUE(service->installedModels().isEmpty());
    EXPECT_EQ(ids(service->availableModels()), QStringList({"tiny", "base", "small", "large-v3-v20240930_626MB", "large-v3-v20240930_turbo",
                                                            "tiny.en", "base.en", "small.en"}));
    EXPECT_TRUE(settings_->contains("whisper.installedModels"));
    EXPECT_TRUE(storedRegistry().isEmpty());
    int recommended = 0;
    for (const auto &model : WhisperService::modelCatalog()) recommended += model.isRecommended ? 1 : 0;
    EXPECT_EQ(recommended, 1);
    EXPECT_EQ(service->modelsDirectory(), modelsDirectory_);
    EXPECT_EQ(service->activePipeline(), nullptr);
}

// An entry whose folder does not exist is dropped both in memory and in the stored JSON. A
// selection outside the catalogue is read back unchanged. An unparseable registry is treated as
// empty and overwritten with an empty object.
TEST_F(WhisperServiceTest, ForgetsRegisteredFoldersThatAreGoneAndReadsTheSelection) {
    const QString base = modelFolder("base");
    storeRegistry({{"base", base}, {"tiny", modelsDirectory_ + "/tiny-deleted"}});
    settings_->setValue("whisper.selectedModel", "not-in-the-catalogue");
    auto service = makeService();
    EXPECT_EQ(service->installedModels(), (WhisperService::ModelPaths{{"base", base}}));
    EXPECT_EQ(storedRegistry(), (QJsonObject{{"base", base}}));
    EXPECT_EQ(service->selectedModelID(), "not-in-the-catalogue");

    settings_->setValue("whisper.installedModels", QByteArray("{not json"));
    EXPECT_TRUE(makeService()->installedModels().isEmpty());
    EXPECT_TRUE(storedRegistry().isEmpty());
}

// Every call writes the selection to settings, even when the id is unchanged, as the overwritten
// "tampered" value shows. The change signal fires only on a real change.
TEST_F(WhisperServiceTest, SelectionIsAlwaysStoredButAnnouncedOnlyWhenItChanges) {
    auto service = makeService();
    QSignalSpy changed(service.get(), &WhisperService::selectedModelIDChanged);
    service->setSelectedModelID("base");
    EXPECT_EQ(changed.count(), 1);
    settings_->setValue("whisper.selectedModel", "tampered");
    service->setSelectedModelID("base");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings_->value("whisper.selectedModel").toString(), "base");
}

// Discovered names are filtered to catalogue ids and keep catalogue order, so "tiny" comes before
// "small.en" even though discovery lists "small.en" first. When nothing matches, or discovery
// throws, the full catalogue stays available.
TEST_F(WhisperServiceTest, DiscoveryOffersOnlyCatalogueModelsTheRepositoryHas) {
    struct Case {
        const char *name;
        std::function<std::vector<std::string>()> discover;
        QStringList expected;
    };
    const QStringList all = ids(WhisperService::modelCatalog());
    const std::vector<Case> cases = {
        {"some known, some not", [] { return std::vector<std::string>{"small.en", "tiny", "medium"}; }, {"tiny", "small.en"}},
        {"only other names", [] { return std::vector<std::string>{"openai_whisper-tiny"}; }, all},
        {"the question fails", []() -> std::vector<std::string> { throw std::runtime_error("offline"); }, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto service = makeService();
        service->discover = c.discover;
        QSignalSpy discovering(service.get(), &WhisperService::isDiscoveringModelsChanged);
        ServiceCall call([&](std::stop_token stop) { service->refreshAvailableModels(stop); });
        ASSERT_TRUE(call.finish());
        // The discovering flag is announced twice per refresh, once on and once off. The wait
        // allows for those notifications arriving after the call has returned.
        ASSERT_TRUE(waitUntil([&] { return discovering.count() == 2; }));
        EXPECT_FALSE(service->isDiscoveringModels());
        EXPECT_EQ(ids(service->availableModels()), c.expected);
    }
}

TEST_F(WhisperServiceTest, DownloadRegistersAndSelectsTheModelAndDropsLateProgress) {
    auto service = makeService();
    // The folder's name differs from the model id. The registry must store the path the download
    // returns, not a path derived from the id.
    const QString folder = modelFolder("openai_whisper-base");
    std::function<void(double)> lateReporter;
    std::vector<double> seen;
    // Records the progress value on each change while "base" is present. The expected sequence is
    // 0.0, set when the download starts, then 0.5 from the hook.
    QObject::connect(service.get(), &WhisperService::downloadProgressChanged, [&] {
        if (service->downloadProgress().contains("base")) seen.push_back(service->downloadProgress().value("base"));
    });
    service->download = [&](const std::string &variant, const std::function<void(double)> &progress, std::stop_token) {
        EXPECT_EQ(variant, "base");
        progress(0.5);
        // Keeps the progress callback so it can be called again after the download has ended.
        lateReporter = progress;
        return std::filesystem::path(folder.toStdString());
    };
    // Catalogue index 1 is "base", following the order shown in the first test.
    ServiceCall call([&](std::stop_token stop) { service->downloadModel(WhisperService::modelCatalog()[1], stop); });
    ASSERT_TRUE(call.finish());
    ASSERT_TRUE(waitUntil([&] { return service->installedModels().contains("base"); }));
    EXPECT_EQ(service->installedModels().value("base"), folder);
    EXPECT_EQ(service->selectedModelID(), "base");
    EXPECT_EQ(settings_->value("whisper.selectedModel").toString(), "base");
    EXPECT_EQ(storedRegistry().value("base").toString(), folder);
    EXPECT_FALSE(service->downloadProgress().contains("base"));
    EXPECT_FALSE(service->downloadErrors().contains("base"));
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5}));

    // A report that comes after the download ended never brings the key back.
    lateReporter(0.9);
    // A predicate that is always false just runs the event loop for 100 ms, giving any queued late
    // progress a chance to arrive.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(service->downloadProgress().contains("base"));
}

TEST_F(WhisperServiceTest, FailedDownloadsReplaceTheirErrorAndADuplicateReturnsAtOnce) {
    auto service = makeService();
    std::mutex lock;
    std::condition_variable_any release;
    bool released = false;
    int attempts = 0;
    // Every attempt blocks until released and then throws a message naming its attempt number.
    // This shows which attempt produced the stored error.
    service->download = [&](const std::string &, const std::function<void(double)> &, std::stop_token) -> std::filesystem::path {
        std::unique_lock guard(lock);
        const int attempt = ++attempts;
        release.wait(guard, [&] { return released; });
        throw std::runtime_error(attempt == 1 ? "first failure" : "second failure");
    };
    const auto &tiny = WhisperService::modelCatalog()[0];
    ServiceCall first([&](std::stop_token stop) { service->downloadModel(tiny, stop); });
    // A "tiny" progress entry means the first download is in flight.
    ASSERT_TRUE(waitUntil([&] { return service->downloadProgress().contains("tiny"); }));
    // A second download of the same model while the first runs returns at once without reaching
    // the hook. The later attempts == 1 check confirms this.
    ServiceCall duplicate([&](std::stop_token stop) { service->downloadModel(tiny, stop); });
    ASSERT_TRUE(duplicate.finish());
    {
        std::lock_guard guard(lock);
        released = true;
    }
    release.notify_all();
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(waitUntil([&] { return service->downloadErrors().contains("tiny"); }));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(service->downloadErrors().value("tiny"), "first failure");
    // released stays true, so the retry fails at once. Its error replaces the first, and the
    // failure leaves nothing installed and the selection unchanged.
    ServiceCall again([&](std::stop_token stop) { service->downloadModel(tiny, stop); });
    ASSERT_TRUE(again.finish());
    ASSERT_TRUE(waitUntil([&] { return service->downloadErrors().value("tiny") == "second failure"; }));
    EXPECT_FALSE(service->downloadProgress().contains("tiny"));
    EXPECT_TRUE(service->installedModels().isEmpty());
    EXPECT_EQ(service->selectedModelID(), "large-v3-v20240930_626MB");
}

TEST_F(WhisperServiceTest, DeletesOnlyFoldersStrictlyInsideTheModelsFolder) {
    const QString outside = QString::fromStdString((folder_.path() / "precious").string());
    std::filesystem::create_directories(outside.toStdString());
    folder_.write("precious/keep.txt", "keep");
    // A sibling folder whose path begins with the models directory's path. A plain string prefix
    // check would wrongly accept it.
    std::filesystem::create_directories((modelsDirectory_ + "-x/base").toStdString());
    const QString link = modelsDirectory_ + "/link";
    // An empty name creates the models directory itself, which must exist before the symlink can
    // be placed inside it.
    modelFolder("");
    std::filesystem::create_directory_symlink(outside.toStdString(), link.toStdString());
    // Each path escapes the models folder, names the folder itself (with or without a trailing
    // slash or dot), is a symlink pointing outside, is relative, or is empty. Deletion must reject
    // every one that survives registry pruning.
    const std::vector<QString> hostile = {modelsDirectory_ + "/../..", modelsDirectory_ + "/..", modelsDirectory_ + "-x/base",
                                          modelsDirectory_, modelsDirectory_ + "/", modelsDirectory_ + "/.", link, "relative/base", ""};
    for (const auto &path : hostile) {
        SCOPED_TRACE(path.toStdString());
        storeRegistry({{"base", path}});
        // Paths that do not exist are dropped at start; register them directly instead.
        auto service = makeService();
        // Paths that do not exist were pruned at construction, so only existing ones reach
        // deleteModel.
        if (!service->installedModels().contains("base")) continue;
        try {
            service->deleteModel(WhisperService::modelCatalog()[1]);
            ADD_FAILURE() << "the folder was accepted";
        } catch (const WhisperServiceError &error) {
            EXPECT_EQ(error.errorCase(), WhisperServiceError::Case::invalidModelFolder);
            EXPECT_STREQ(error.what(), "The model folder could not be used. Delete the model and download it again.");
        }
        // A rejected deletion keeps the registry entry, and the files outside are checked below.
        EXPECT_TRUE(service->installedModels().contains("base"));
    }
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "precious" / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists((modelsDirectory_ + "-x/base").toStdString()));

    const QString base = modelFolder("openai_whisper-base");
    folder_.write("Quillon/WhisperModels/openai_whisper-base/model.bin", "weights");
    storeRegistry({{"base", base}});
    auto service = makeService();
    service->deleteModel(WhisperService::modelCatalog()[0]); // not installed: nothing happens
    // Removes the folder with its contents and drops the entry both in memory and in storage.
    service->deleteModel(WhisperService::modelCatalog()[1]);
    EXPECT_FALSE(QFileInfo::exists(base));
    EXPECT_TRUE(service->installedModels().isEmpty());
    EXPECT_TRUE(storedRegistry().isEmpty());
}

TEST_F(WhisperServiceTest, TranscribesWithAFreshEngineReportsKeptSegmentsAndUnloads) {
    auto service = makeService();
    const QString base = modelFolder("base");
    storeRegistry({{"base", base}});
    // The service is rebuilt because the registry is read only at construction.
    service = makeService();
    service->setSelectedModelID("small");
    std::vector<std::tuple<QList<TranscriptSegment>, double, QString>> updates;
    auto onUpdate = [&](const QList<TranscriptSegment> &segments, double duration, const QString &language) {
        updates.emplace_back(segments, duration, language);
    };
    {
        // "small" is selected but not installed, so the call fails with WhisperServiceError before
        // any engine is created.
        ServiceCall call([&](std::stop_token stop) { service->transcribe("/audio.wav", "small", QString("en-US"), nullptr, nullptr, onUpdate, stop); });
        ASSERT_TRUE(call.finish());
        EXPECT_TRUE(call.failedWith<WhisperServiceError>());
        EXPECT_EQ(call.errorText(), "The selected Whisper model has not been downloaded. Open Settings > Models and download it first.");
        EXPECT_EQ(service->engine, nullptr);
    }
    // The model the caller names transcribes, whatever is selected now.
    service->nextSegments = {engineSegment(0.0f, 2.0f, "<|en|> Hello   there <|0.00|>"), engineSegment(2.0f, 2.1f, "too short"),
                             engineSegment(2.5f, 4.0f, "and welcome back")};
    QSignalSpy pipelineChanges(service.get(), &WhisperService::activePipelineChanged);
    {
        ServiceCall call([&](std::stop_token stop) { service->transcribe("/audio.wav", "base", QString("en-US"), nullptr, nullptr, onUpdate, stop); });
        ASSERT_TRUE(call.finish());
        ASSERT_FALSE(call.error) << call.errorText();
    }
    // The update and at least two pipeline changes (set, then cleared) arrive after the call ends,
    // so the test waits for all of them.
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1 && pipelineChanges.count() >= 2; }));
    const auto &[segments, duration, language] = updates.front();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].text, "Hello there");
    EXPECT_EQ(segments[1].text, "and welcome back");
    EXPECT_EQ(segments[1].speaker, QString("Speaker 1"));
    // The reported duration of 4.0 matches the end of the last segment.
    EXPECT_DOUBLE_EQ(duration, 4.0);
    // The language comes from the engine result, not from the requested "en-US".
    EXPECT_EQ(language, "de");
    EXPECT_EQ(service->engine->transcribedPath, "/audio.wav");
    EXPECT_EQ(service->engine->unloads, 1);
    EXPECT_EQ(service->activePipeline(), nullptr);
    ASSERT_TRUE(service->engineConfigUsed);
    // The engine is configured with the registered folder and no download, and both prewarm and
    // load are on.
    EXPECT_EQ(service->engineConfigUsed->modelFolder, base.toStdString());
    EXPECT_FALSE(service->engineConfigUsed->download);
    EXPECT_EQ(service->engineConfigUsed->prewarm, true);
    EXPECT_EQ(service->engineConfigUsed->load, true);
    ASSERT_TRUE(service->engine->usedOptions);
    // A requested "en-US" reaches the engine as "en", with the prefill prompt on and language
    // detection off. Word timestamps and VAD chunking are also on for this run.
    EXPECT_EQ(service->engine->usedOptions->language, "en");
    EXPECT_TRUE(service->engine->usedOptions->usePrefillPrompt);
    EXPECT_FALSE(service->engine->usedOptions->detectLanguage);
    EXPECT_TRUE(service->engine->usedOptions->wordTimestamps);
    EXPECT_EQ(service->engine->usedOptions->chunkingStrategy, murmelo::ChunkingStrategy::vad);

    // Nothing kept: no speech, and nothing reported.
    service->nextSegments = {engineSegment(0.0f, 0.05f, "hm"), engineSegment(1.0f, 2.0f, "<|nospeech|>")};
    ServiceCall silent([&](std::stop_token stop) { service->transcribe("/audio.wav", "base", std::nullopt, nullptr, nullptr, onUpdate, stop); });
    ASSERT_TRUE(silent.finish());
    EXPECT_EQ(silent.errorText(), "Whisper did not detect any clear speech in the material.");
    // This is the new engine from this run. A count of 1 shows it was unloaded even though the
    // call failed.
    EXPECT_EQ(service->engine->unloads, 1);
    // Without a language, detection is on and the prefill prompt is off.
    EXPECT_FALSE(service->engine->usedOptions->language.has_value());
    EXPECT_TRUE(service->engine->usedOptions->detectLanguage);
    EXPECT_FALSE(service->engine->usedOptions->usePrefillPrompt);
    // Runs the loop for 50 ms to show that no update was queued for the empty result.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(WhisperServiceTest, CancelLetsGoOfTheEngineAndTheStoppedTranscriptionEndsAsCancelledBeforeUnloading) {
    storeRegistry({{"base", modelFolder("base")}});
    auto service = makeService();
    service->setSelectedModelID("base");
    service->holdNext = true;
    ServiceCall call([&](std::stop_token stop) { service->transcribe("/audio.wav", "base", std::nullopt, nullptr, nullptr, nullptr, stop); });
    // Waits until the engine is blocked inside transcribe.
    ASSERT_TRUE(waitUntil([&] { return service->engine && service->engine->transcribing.load(); }));
    EXPECT_EQ(service->activePipeline(), service->engine);
    // Cancel clears the active pipeline at once, but the engine is still inside transcribe, so
    // nothing is unloaded yet.
    service->cancel();
    EXPECT_EQ(service->activePipeline(), nullptr);
    EXPECT_EQ(service->engine->unloads, 0) << "the models stay while the transcription still runs";
    // Only the stop request wakes the engine. Its own error message is reported as a
    // CancellationError, and the unload happens only after transcribe has left.
    call.requestStop();
    ASSERT_TRUE(call.finish());
    EXPECT_TRUE(call.failedWith<ventrix::CancellationError>()) << call.errorText();
    EXPECT_EQ(service->engine->unloads, 1);
    EXPECT_FALSE(service->engine->unloadedWhileTranscribing);
    // A second cancel with nothing running leaves the unload count unchanged.
    service->cancel(); // nothing runs: nothing happens
    EXPECT_EQ(service->engine->unloads, 1);

    // An engine failure that is not a stop keeps its own words.
    service->holdNext = false;
    // Another fresh engine is created. Its message passes through unchanged, and it too is
    // unloaded once after failing.
    service->nextFailure = "engine broke";
    ServiceCall failing([&](std::stop_token stop) { service->transcribe("/audio.wav", "base", std::nullopt, nullptr, nullptr, nullptr, stop); });
    ASSERT_TRUE(failing.finish());
    EXPECT_EQ(failing.errorText(), "engine broke");
    EXPECT_EQ(service->engine->unloads, 1);
}

TEST(WhisperServiceSegments, KeepOnlyPlausibleSegments) {
    struct Case {
        const char *name;
        murmelo::TranscriptionSegment segment;
        bool kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"only special tokens", engineSegment(0, 2, "<|en|><|0.00|>"), false},
        {"0.1 s", engineSegment(0, 0.1f, "word"), false},
        {"one word in 0.15 s", engineSegment(0, 0.15f, "word", -0.1f, 1.0f, std::vector<float>{0.9f}), false},
        {"ten words in 1.5 s", engineSegment(0, 1.5f, "a b c d e f g h i j"), false},
        {"nine words in 1.5 s", engineSegment(0, 1.5f, "a b c d e f g h i"), true},
        {"two words, low log probability", engineSegment(0, 1, "two words", -0.6f), false},
        {"two words, sure words", engineSegment(0, 1, "two words", -0.4f, 1.5f, std::vector<float>{0.7f, 0.6f}), true},
        {"two words, unsure words", engineSegment(0, 1, "two words", -0.4f, 1.5f, std::vector<float>{0.5f, 0.6f}), false},
        {"two words without word timings", engineSegment(0, 1, "two words", -0.4f), true},
        {"three words, -0.6", engineSegment(0, 1, "three whole words", -0.6f), true},
        {"compression 2.5", engineSegment(0, 2, "some words here", -0.1f, 2.5f), false},
        {"log probability -0.81", engineSegment(0, 2, "some words here", -0.81f), false},
        {"log probability exactly -0.8", engineSegment(0, 2, "some words here", -0.8f), true},
        {"not a number", engineSegment(0, 2, "some words here", nan), false},
        {"compression not a number", engineSegment(0, 2, "some words here", -0.1f, nan), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhisperService::makeSegment(c.segment).has_value(), c.kept);
    }
    // 0.670 is exp(-0.4), the segment's average log probability. The mean of the word
    // probabilities, 0.65, would fall outside the tolerance.
    const auto kept = WhisperService::makeSegment(engineSegment(1.5f, 2.5f, "two words", -0.4f, 1.5f, std::vector<float>{0.7f, 0.6f}));
    ASSERT_TRUE(kept);
    EXPECT_NEAR(*kept->confidence, 0.670f, 1e-3);
    EXPECT_DOUBLE_EQ(kept->startTime, 1.5);
    EXPECT_DOUBLE_EQ(kept->endTime, 2.5);
    EXPECT_EQ(kept->speaker, QString("Speaker 1"));
    // Two segments with the same times and text get different ids, so ids are not derived from
    // content.
    EXPECT_NE(kept->id, WhisperService::makeSegment(engineSegment(1.5f, 2.5f, "two words", -0.4f))->id);
}

// A closed <|...|> token is removed without adding a space, so "join<|0.00|>ed" becomes "joined".
// An unclosed "<|" and HTML-like tags stay as they are. Runs of whitespace fold to one space and
// both ends are trimmed.
TEST(WhisperServiceSegments, CleanTextDropsTokensAndFoldsWhitespace) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"   two\t  \n words <|endoftext|>", "two words"},
        {"join<|0.00|>ed", "joined"},
        {"<|en|> <|transcribe|>", ""},
        {"a <|not closed", "a <|not closed"},
        {"keep <b>tags</b>", "keep <b>tags</b>"},
    };
    for (const auto &[input, expected] : cases) EXPECT_EQ(WhisperService::cleanText(input), expected) << input.toStdString();
}

TEST_F(WhisperServiceTest, AnEnabledSpeakerServiceLabelsTheSegmentsInASecondUpdate) {
    storeRegistry({{"base", modelFolder("base")}});
    auto service = makeService();
    service->setSelectedModelID("base");
    service->nextSegments = {engineSegment(0.0f, 2.0f, "hello there")};
    SpeakerDiarizationService::Environment environment;
    environment.dataRoot = QString::fromStdString((folder_.path() / "Quillon").string());
    environment.settings = settings_.get();
    LabellingSpeakerService speakers(environment);
    std::vector<QString> stages;
    std::vector<QList<TranscriptSegment>> updates;
    // Runs one transcription with the speaker service and a stage callback. It then spins the loop
    // for 50 ms so queued updates arrive, and returns the error text, which is empty on success.
    const auto transcribe = [&] {
        ServiceCall call([&](std::stop_token stop) {
            service->transcribe(
                "/audio.wav", "base", std::nullopt, &speakers, [&](const QString &stage) { stages.push_back(stage); },
                [&](const QList<TranscriptSegment> &segments, double, const QString &) { updates.push_back(segments); }, stop);
        });
        EXPECT_TRUE(call.finish());
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        return call.errorText();
    };

    // While the speaker service is off, there is a single update, no stage is reported, and
    // identifySpeakers is never called.
    EXPECT_FALSE(speakers.isEnabled()); // no model installed: off
    EXPECT_EQ(transcribe(), "");
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(speakers.calls, 0);

    // Once the service is on, the unlabelled update comes first, then the stage, then a second
    // update with "Speaker 2". The ids stay the same across both updates, so segments can be
    // matched between them.
    speakers.setIsEnabled(true);
    updates.clear();
    EXPECT_EQ(transcribe(), "");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(stages, std::vector<QString>{QString::fromUtf8("Identifying speakers…")});
    EXPECT_EQ(updates[0].front().speaker, QString("Speaker 1"));
    EXPECT_EQ(updates[1].front().speaker, QString("Speaker 2"));
    EXPECT_EQ(updates[1].front().id, updates[0].front().id);

    // A failing speaker step fails the call after the unlabelled update, with the engine unloaded.
    speakers.failure = "speaker model missing";
    updates.clear();
    EXPECT_EQ(transcribe(), "speaker model missing");
    EXPECT_EQ(updates.size(), 1u);
    // The engine was unloaded once even though the speaker step failed.
    EXPECT_EQ(service->engine->unloads, 1);
}

// The model hub answers a repository it does not offer with 401 or 404: the user reads where a
// model converted elsewhere goes, not the hub's words; other failures keep their own text. A
// complete model folder placed there is installed without asking the hub.
TEST_F(WhisperServiceTest, AModelTheHubDoesNotOfferSaysWhereToPutOneAndAPlacedFolderIsInstalled) {
    // The handler reads status by reference, so each loop pass changes what the hub answers.
    int status = 401;
    testsupport::LoopbackServer hub;
    hub.get(".*", [&status](const httplib::Request &, httplib::Response &response) {
        response.status = status;
        response.set_content("{\"error\":\"Repository not found\"}", "application/json");
    });
    WhisperService::Environment environment;
    environment.modelsDirectory = modelsDirectory_;
    environment.settings = settings_.get();
    environment.endpoint = hub.baseUrl();
    WhisperService service(environment);
    const auto &tiny = WhisperService::modelCatalog()[0];
    // The message names the model's display name and the models directory's "tiny" folder, where a
    // model converted elsewhere goes.
    const QString expected = "The model hub offers no Tiny model for this computer (repository ventrixinc/murmelo-coreml). "
                             "To use a model you converted yourself, put its folder at " +
                             modelsDirectory_ + "/tiny and choose Download again.";
    EXPECT_EQ(service.notOfferedMessage(tiny), expected);
    for (int answer : {401, 404, 500}) {
        status = answer;
        ServiceCall call([&](std::stop_token stop) { service.downloadModel(tiny, stop); });
        ASSERT_TRUE(call.finish());
        // The attempt's start and end reach the service as queued calls; run them before looking,
        // or the previous attempt's error is still there to be seen.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(waitUntil([&] { return service.downloadErrors().contains("tiny") && service.downloadProgress().isEmpty(); }));
        if (answer == 500)
            EXPECT_NE(service.downloadErrors().value("tiny"), expected) << "a server fault keeps its own words";
        else
            EXPECT_EQ(service.downloadErrors().value("tiny"), expected) << answer;
    }

    // An incomplete folder (no tokenizer) still goes to the hub; a complete one is installed as it is.
    const QString placed = modelFolder("tiny");
    // Only the three model folders exist and tokenizer.json does not. The folder is not complete,
    // so the hub is still asked and nothing is installed.
    for (const char *model : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"})
        std::filesystem::create_directories((placed + "/" + model).toStdString());
    hub.clearRequests();
    ServiceCall incomplete([&](std::stop_token stop) { service.downloadModel(tiny, stop); });
    ASSERT_TRUE(incomplete.finish());
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(waitUntil([&] { return service.downloadProgress().isEmpty(); }));
    EXPECT_GT(hub.requestCount(), 0u);
    EXPECT_TRUE(service.installedModels().isEmpty());

    // With tokenizer.json added, the folder is complete. It is installed and selected without a
    // single request to the hub.
    folder_.write("Quillon/WhisperModels/tiny/tokenizer.json", "{}");
    hub.clearRequests();
    ServiceCall complete([&](std::stop_token stop) { service.downloadModel(tiny, stop); });
    ASSERT_TRUE(complete.finish());
    ASSERT_TRUE(waitUntil([&] { return service.installedModels().contains("tiny"); }));
    EXPECT_EQ(service.installedModels().value("tiny"), placed);
    EXPECT_EQ(service.selectedModelID(), "tiny");
    EXPECT_FALSE(service.downloadErrors().contains("tiny"));
    EXPECT_EQ(hub.requestCount(), 0u);
}
