#include "VentrixCore/Core/ModelManager.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/ModelInfo.h"
#include "VentrixCore/Core/VentrixCoreError.h"
#include "VentrixCore/Hub/HubClientError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ventrix;
using namespace std::chrono_literals;

namespace {

/// A model family whose work the test controls: counts calls, can fail, can take a while.
class RecordingLoader : public ModelLoader {
public:
    std::optional<std::string> folder;
    std::string downloadedFolder = "/models/downloaded";
    std::atomic<int> downloads{0}, loads{0}, prewarms{0}, unloads{0};
    std::atomic<bool> failLoad{false}, failDownload{false};
    std::chrono::milliseconds loadDuration{0};
    /// While set, a load that has begun waits until it is cleared; a stop requested meanwhile ends
    /// it with a cancellation. `loading` tells that a load has begun.
    std::atomic<bool> holdLoads{false}, loading{false};

    std::optional<std::string> modelFolder() const override { return folder; }
    std::string downloadModels(const ModelDownloader &, const ModelDownloader::ProgressCallback &, std::stop_token) override {
        ++downloads;
        if (failDownload) throw std::runtime_error("no network");
        return downloadedFolder;
    }
    void loadModels(const std::string &, bool prewarm, std::stop_token stop) override {
        std::this_thread::sleep_for(loadDuration);
        ++(prewarm ? prewarms : loads);
        loading = true;
        while (holdLoads) {
            if (stop.stop_requested()) throw CancellationError();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (failLoad) throw std::runtime_error("bad model");
    }
    void unloadModels() override { ++unloads; }
};

class SpeakerModels : public ModelManager {
public:
    using ModelManager::ModelManager;
};

struct Fixture {
    std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();
    std::shared_ptr<ModelDownloader> downloader =
        std::make_shared<ModelDownloader>(ModelDownloadConfig{std::nullopt, "owner/repo", std::nullopt, std::nullopt, false,
                                                              "https://hub.example", "main"});
    SpeakerModels manager{loader, downloader};
    std::vector<std::pair<ModelState, ModelState>> changes;
    Fixture() {
        manager.setModelStateCallback([this](ModelState from, ModelState to) { changes.emplace_back(from, to); });
    }
};

using S = ModelState;

} // namespace

TEST(ModelState, DescriptionsAndBusyStates) {
    const std::vector<std::tuple<S, std::string, bool>> cases = {
        {S::unloading, "Unloading", true},   {S::unloaded, "Unloaded", false},   {S::loading, "Loading", true},
        {S::loaded, "Loaded", false},        {S::prewarming, "Specializing", true}, {S::prewarmed, "Specialized", false},
        {S::downloading, "Downloading", true}, {S::downloaded, "Downloaded", false}};
    for (const auto &[state, text, busy] : cases) {
        EXPECT_EQ(description(state), text);
        EXPECT_EQ(isBusy(state), busy) << text;
    }
}

TEST(ModelInfo, PatternsPathsAndDescriptions) {
    ModelInfo full("speaker_segmenter", "pyannote-v3", "W8A16");
    EXPECT_EQ(full.searchPattern(), "speaker_segmenter/pyannote-v3/W8A16/*");
    EXPECT_EQ(full.relativePath("/base"), "/base/speaker_segmenter/pyannote-v3/W8A16");
    EXPECT_EQ(full.description(), "speaker_segmenter/pyannote-v3/W8A16");
    EXPECT_EQ(full.debugDescription(),
              "ModelInfo(name: speaker_segmenter, version: pyannote-v3, variant: W8A16, computeUnit: all)");
    EXPECT_EQ(full.modelBaseFolder("/base/speaker_segmenter/pyannote-v3/W8A16/model.mlmodelc"), "/base");
    EXPECT_FALSE(full.modelBaseFolder("/elsewhere/x"));

    // A plain model's pattern selects the folder its relative path names.
    ModelInfo plain("embedder", std::nullopt, std::nullopt, platform::ml::MLComputeUnits::cpuOnly);
    EXPECT_EQ(plain.searchPattern(), "embedder/*");
    EXPECT_EQ(plain.relativePath("/base"), "/base/embedder");
    EXPECT_EQ(plain.debugDescription(), "ModelInfo(name: embedder, version: nil, variant: nil, computeUnit: cpuOnly)");
    EXPECT_EQ(ModelInfo("m", std::nullopt, std::nullopt, platform::ml::MLComputeUnits(7)).debugDescription(),
              "ModelInfo(name: m, version: nil, variant: nil, computeUnit: unknown)");

    for (const auto &unsafe : {ModelInfo("../x"), ModelInfo("a", std::string("b/c")), ModelInfo("a", std::nullopt, std::string(".."))}) {
        EXPECT_THROW(unsafe.relativePath("/base"), Hub::HubClientError);
    }
}

TEST(ModelManager, StartsUnloadedAndReportsOnlyRealChanges) {
    Fixture f;
    EXPECT_EQ(f.manager.modelState(), S::unloaded);
    EXPECT_FALSE(f.manager.modelPath());
    EXPECT_FALSE(f.manager.isLoaded());
    EXPECT_EQ(f.manager.loggerName(), "SpeakerModels");
    f.manager.setModelState(S::unloaded);
    EXPECT_TRUE(f.changes.empty());
    f.manager.setModelState(S::loading);
    EXPECT_EQ(f.changes, (std::vector<std::pair<S, S>>{{S::unloaded, S::loading}}));
    for (auto [state, ready] : std::vector<std::pair<S, bool>>{{S::loading, true}, {S::loaded, true}, {S::downloaded, true},
                                                                {S::unloaded, false}, {S::prewarmed, false},
                                                                {S::prewarming, false}, {S::downloading, false},
                                                                {S::unloading, false}}) {
        f.manager.setModelState(state);
        EXPECT_EQ(f.manager.isLoadingOrReady(), ready) << description(state);
    }
}

TEST(ModelManager, ConfiguredFolderSkipsTheDownload) {
    Fixture f;
    f.loader->folder = "/models/configured";
    f.manager.downloadModels();
    EXPECT_EQ(f.loader->downloads, 0);
    EXPECT_EQ(f.manager.modelPath(), "/models/configured");
    EXPECT_EQ(f.changes, (std::vector<std::pair<S, S>>{{S::unloaded, S::downloaded}}));
    EXPECT_EQ(f.manager.modelFolderURL(), "/models/configured");
}

TEST(ModelManager, LoadRunsThroughEveryStateAndUnloadReturns) {
    Fixture f;
    f.manager.loadModels();
    EXPECT_EQ(f.changes, (std::vector<std::pair<S, S>>{
                             {S::unloaded, S::downloading}, {S::downloading, S::downloaded}, {S::downloaded, S::loading}, {S::loading, S::loaded}}));
    EXPECT_EQ(f.manager.modelPath(), "/models/downloaded");
    f.manager.downloadModels(); // already there: nothing
    f.manager.loadModels();
    EXPECT_EQ(f.loader->loads, 1);
    try {
        f.manager.prewarmModels();
        FAIL();
    } catch (const VentrixCoreError &error) {
        EXPECT_STREQ(error.what(), "Cannot prewarm in state: Loaded");
    }
    f.changes.clear();
    f.manager.unloadModels();
    EXPECT_EQ(f.changes, (std::vector<std::pair<S, S>>{{S::loaded, S::unloading}, {S::unloading, S::unloaded}}));
    EXPECT_EQ(f.manager.modelPath(), "/models/downloaded") << "the path is kept";

    f.manager.prewarmModels();
    EXPECT_EQ(f.manager.modelState(), S::prewarmed);
    f.manager.loadModels();
    EXPECT_EQ(f.loader->prewarms, 1);
    EXPECT_EQ(f.manager.modelState(), S::loaded);
}

TEST(ModelManager, FailuresFallBackToUnloadedWithTheSameError) {
    Fixture f;
    f.loader->failLoad = true;
    EXPECT_THROW(
        try { f.manager.loadModels(); } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "bad model");
            throw;
        },
        std::runtime_error);
    EXPECT_EQ(f.manager.modelState(), S::unloaded);

    f.loader->failLoad = false;
    f.loader->failDownload = true;
    EXPECT_THROW(f.manager.prewarmModels(), std::runtime_error);
    EXPECT_EQ(f.manager.modelState(), S::unloaded);

    f.changes.clear();
    f.manager.setModelState(S::downloaded);
    f.changes.clear();
    f.manager.unloadModels();
    EXPECT_TRUE(f.changes.empty()) << "nothing to unload";

    Fixture noPath;
    noPath.manager.setModelState(S::downloaded);
    try {
        noPath.manager.loadModels();
        FAIL();
    } catch (const VentrixCoreError &error) {
        EXPECT_STREQ(error.what(), "No model path available. Call downloadModels() first, or provide modelFolder.");
    }
}

TEST(ModelManager, ConcurrentCallersShareOneLoad) {
    Fixture f;
    f.loader->loadDuration = 150ms;
    std::vector<std::thread> callers;
    std::atomic<int> returned{0};
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            f.manager.ensureLoaded();
            ++returned;
        });
    }
    for (auto &caller : callers) caller.join();
    EXPECT_EQ(returned, 4);
    EXPECT_EQ(f.loader->downloads, 1);
    EXPECT_EQ(f.loader->loads, 1);
    f.manager.ensureLoaded();
    EXPECT_EQ(f.loader->loads, 1);

    // A failed load reaches every waiting caller; the next call starts afresh.
    Fixture failing;
    failing.loader->loadDuration = 100ms;
    failing.loader->failLoad = true;
    std::atomic<int> failures{0};
    std::vector<std::thread> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.emplace_back([&] {
            try {
                failing.manager.ensureLoaded();
            } catch (const std::runtime_error &) {
                ++failures;
            }
        });
    }
    for (auto &caller : waiting) caller.join();
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(failing.loader->loads, 1);
    failing.loader->failLoad = false;
    failing.manager.ensureLoaded();
    EXPECT_EQ(failing.loader->loads, 2);
    EXPECT_TRUE(failing.manager.isLoaded());
}

TEST(ModelManager, AWaiterThatStopsDoesNotStopTheSharedLoad) {
    Fixture f;
    // The shared load is held until its waiter has stopped.
    f.loader->holdLoads = true;
    std::stop_source stop;
    std::thread canceller([&] {
        while (!f.loader->loading) std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    EXPECT_THROW(f.manager.ensureLoaded(stop.get_token()), CancellationError);
    canceller.join();
    f.loader->holdLoads = false;
    f.manager.ensureLoaded();
    EXPECT_EQ(f.loader->loads, 1) << "the load the stopped waiter shared ran on to its end";
}
