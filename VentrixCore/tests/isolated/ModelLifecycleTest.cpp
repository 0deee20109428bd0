// The model downloader against a loopback hub, and the manager's log lines. The downloader's
// clients decide offline mode by the network monitor, so this executable turns the monitor off
// (CI_DISABLE_NETWORK_MONITOR) and captures the shared logger: process-wide state.

#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/ModelDownloader.h"
#include "VentrixCore/Core/ModelDownloaderError.h"
#include "VentrixCore/Core/ModelManager.h"
#include "VentrixCore/Core/Progress.h"

#include "../FakeHub.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ventrix;
using hubtest::FakeHub;
using testsupport::ScopedEnvironment;
using testsupport::TemporaryDirectory;

namespace {

// HF_TOKEN has the highest priority in the token search, so the clients get a token without
// reading token files under the real home folder.
struct Environment {
    ScopedEnvironment environment;
    Environment() { environment.set("CI_DISABLE_NETWORK_MONITOR", "1").set("HF_TOKEN", "t"); }
};

// Members are built in declaration order, so the variables are set before the fake hub starts and
// before any downloader exists. Besides the two models, the hub holds an older segmenter version
// and a README, which neither model's search pattern covers.
struct Hub {
    Environment environment;
    TemporaryDirectory folder;
    FakeHub fake;
    const ModelInfo segmenter{"speaker_segmenter", std::string("pyannote-v3"), std::string("W8A16")};
    const ModelInfo embedder{"embedder"};

    Hub() {
        fake.add("speaker_segmenter/pyannote-v3/W8A16/SpeakerSegmenter.mlmodelc/model.pt", "segmenter weights", true);
        fake.add("speaker_segmenter/pyannote-v2/W8A16/SpeakerSegmenter.mlmodelc/model.pt", "old weights", true);
        fake.add("embedder/Embedder.mlmodelc/model.pt", "embedder weights", true);
        fake.add("README.md", "about");
    }
    ModelDownloader downloader(std::optional<std::string> modelFolder = std::nullopt) {
        return ModelDownloader(ModelDownloadConfig{folder.path().string(), "owner/repo", std::nullopt, modelFolder, false,
                                                   fake.endpoint(), "main"});
    }
    // Sums the requests to both parts of the fake hub; tests compare the count before and after a
    // call to show that the call sent no request.
    size_t hubRequests() { return fake.hub.requestCount() + fake.content.requestCount(); }
    std::filesystem::path repository() { return folder / "models/owner/repo"; }
};

} // namespace

// The steps depend on each other. The first attempt, with download off and an empty cache, throws
// without a request; the download then fills the cache; later lookups find the model there and
// report only downloaded.
TEST(ModelDownloader, ResolvesFromTheModelFolderTheCacheOrTheHub) {
    Hub hub;
    std::vector<ModelState> reports;
    const auto report = [&](ModelState state) { reports.push_back(state); };

    auto downloader = hub.downloader();
    EXPECT_THROW(downloader.resolveModelURL("SpeakerSegmenter", hub.segmenter, std::nullopt, std::nullopt, false, report),
                 ModelDownloaderError);
    EXPECT_EQ(hub.hubRequests(), 0u) << "the cache attempt never lists over the network";

    const auto url = downloader.resolveModelURL("SpeakerSegmenter", hub.segmenter, std::nullopt, std::nullopt, true, report);
    EXPECT_EQ(url, hub.repository() / "speaker_segmenter/pyannote-v3/W8A16/SpeakerSegmenter.mlmodelc");
    EXPECT_EQ(reports, (std::vector<ModelState>{ModelState::downloading, ModelState::downloaded}));
    EXPECT_FALSE(std::filesystem::exists(hub.repository() / "speaker_segmenter/pyannote-v2")) << "only the model's files";

    reports.clear();
    const auto requests = hub.hubRequests();
    // resolveModelPath returns the same location as a string and, with the model cached, sends no
    // request even with download off.
    EXPECT_EQ(downloader.resolveModelPath("SpeakerSegmenter", hub.segmenter, std::nullopt, std::nullopt, false, report),
              url.string());
    EXPECT_EQ(reports, (std::vector<ModelState>{ModelState::downloaded}));
    EXPECT_EQ(hub.hubRequests(), requests);

    // A model without version and variant is found where its pattern put it.
    EXPECT_EQ(downloader.resolveModelURL("Embedder", hub.embedder, std::nullopt, std::nullopt, true),
              hub.repository() / "embedder/Embedder.mlmodelc");

    // A configured model folder wins without any hub client work or report.
    TemporaryDirectory models;
    // A configured model folder holding the same relative path as the hub's layout.
    models.write("speaker_segmenter/pyannote-v3/W8A16/SpeakerSegmenter.mlmodelc/model.pt", "local");
    reports.clear();
    const auto before = hub.hubRequests();
    EXPECT_EQ(hub.downloader(models.path().string()).resolveModelURL("SpeakerSegmenter", hub.segmenter, std::nullopt,
                                                                     std::nullopt, false, report),
              models / "speaker_segmenter/pyannote-v3/W8A16/SpeakerSegmenter.mlmodelc");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(hub.hubRequests(), before);

    // An unknown model name fails either way; the message tells whether download was disabled.
    try {
        downloader.resolveModelURL("Missing", hub.embedder, std::nullopt, std::nullopt, false);
        FAIL();
    } catch (const ModelDownloaderError &error) {
        EXPECT_STREQ(error.what(), "No model found for Missing (download disabled)");
    }
    try {
        downloader.resolveModelURL("Missing", hub.embedder, std::nullopt, std::nullopt, true);
        FAIL();
    } catch (const ModelDownloaderError &error) {
        EXPECT_STREQ(error.what(), "No model found for Missing");
    }
}

// Looking up a model that is not cached fails before any request, naming the search pattern and
// repository; listRepositoryFiles then keeps only the files under embedder/.
TEST(ModelDownloader, OfflineModelLookupStaysOffTheNetwork) {
    Hub hub;
    try {
        hub.downloader().downloadModel(hub.segmenter, std::nullopt, true);
        FAIL();
    } catch (const ModelDownloaderError &error) {
        EXPECT_STREQ(error.what(), "No models found matching \"speaker_segmenter/pyannote-v3/W8A16/*\" in owner/repo");
    }
    EXPECT_EQ(hub.hubRequests(), 0u);
    EXPECT_EQ(hub.downloader().listRepositoryFiles({"embedder/*"}), std::vector<std::string>{"embedder/Embedder.mlmodelc/model.pt"});
}

// With download off and nothing cached, downloadRepository throws. A full download sends progress
// up to exactly 1.0, and a second call with download off returns the mirror with no request.
TEST(ModelDownloader, RepositoryDownloadUsesAValidCacheAndOtherwiseMirrors) {
    Hub hub;
    auto downloader = hub.downloader();
    const std::vector<std::string> patterns = {hub.segmenter.searchPattern(), hub.embedder.searchPattern()};
    try {
        downloader.downloadRepository(patterns, std::nullopt, false);
        FAIL();
    } catch (const ModelDownloaderError &error) {
        EXPECT_STREQ(error.what(), "No valid local models found for repo 'owner/repo' and download is disabled.");
    }

    double lastFraction = 0;
    EXPECT_EQ(downloader.downloadRepository(patterns, std::nullopt, true,
                                            [&](const Progress &progress) { lastFraction = progress.fractionCompleted(); }),
              hub.repository());
    EXPECT_DOUBLE_EQ(lastFraction, 1.0);

    const auto requests = hub.hubRequests();
    EXPECT_EQ(downloader.downloadRepository(patterns, std::nullopt, false), hub.repository());
    EXPECT_EQ(hub.hubRequests(), requests) << "a complete, valid cache needs no network";

    // A damaged file fails the offline validation and is mirrored again.
    std::ofstream(hub.repository() / "embedder/Embedder.mlmodelc/model.pt") << "damaged";
    EXPECT_THROW(downloader.downloadRepository(patterns, std::nullopt, false), ModelDownloaderError);
    downloader.downloadRepository(patterns, std::nullopt, true);
    std::ifstream repaired(hub.repository() / "embedder/Embedder.mlmodelc/model.pt");
    std::string content((std::istreambuf_iterator<char>(repaired)), {});
    EXPECT_EQ(content, "embedder weights");

    // The local check: fixed leading folders must hold something.
    EXPECT_FALSE(ModelDownloader::isPatternPresentLocally("*/x/*", hub.repository()));
    EXPECT_FALSE(ModelDownloader::isPatternPresentLocally("absent/*", hub.repository()));
    std::filesystem::create_directories(hub.repository() / "empty");
    EXPECT_FALSE(ModelDownloader::isPatternPresentLocally("empty/*", hub.repository()));
    EXPECT_FALSE(ModelDownloader::isPatternPresentLocally("README.md/*", hub.repository()));
    EXPECT_TRUE(ModelDownloader::isPatternPresentLocally("embedder/*", hub.repository()));
    EXPECT_EQ(downloader.localRepositoryURL(), hub.repository());
}

// Log lines are prefixed with the run-time type name of the manager, here the local class
// DiarizerModels. loadModels downloads first, which gives the first three lines; the later
// downloadModels call sees the Loaded state and only logs that it skips.
TEST(ModelManagerLogging, LinesCarryTheRunTimeTypeName) {
    class DiarizerModels : public ModelManager {
    public:
        using ModelManager::ModelManager;
    };
    // A loader with no model folder whose download returns a fixed path and whose load and unload
    // do nothing.
    class FolderLoader : public ModelLoader {
    public:
        std::optional<std::string> modelFolder() const override { return std::nullopt; }
        std::string downloadModels(const ModelDownloader &, const ModelDownloader::ProgressCallback &, std::stop_token) override {
            return "/models/here";
        }
        void loadModels(const std::string &, bool, std::stop_token) override {}
        void unloadModels() override {}
    };
    std::vector<std::string> lines;
    Logging::setLogLevel(Logging::LogLevel::debug);
    Logging::setLoggingCallback([&](const std::string &line) { lines.push_back(line); });
    DiarizerModels manager(std::make_shared<FolderLoader>(),
                           std::make_shared<ModelDownloader>("https://hub.example", "owner/repo", std::nullopt, "main", false));
    manager.loadModels();
    manager.downloadModels();
    // The callback captures lines by reference, so it is removed before lines goes out of scope,
    // and the process-wide level is set back to none.
    Logging::setLoggingCallback(nullptr);
    Logging::setLogLevel(Logging::LogLevel::none);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[DiarizerModels] Starting download process...", "[DiarizerModels] Models downloaded to /models/here",
                         "[DiarizerModels] Models loaded successfully",
                         "[DiarizerModels] Models already downloaded (state: Loaded), skipping download"}));
}
