#pragma once

#include "VentrixCore/Core/ModelDownloader.h"
#include "VentrixCore/Core/ModelLoader.h"
#include "VentrixCore/Core/ModelState.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace ventrix {

/// The state machine of a model family's life: download, then prewarm or load, then unload,
/// over a ModelLoader (the family's own work) and a ModelDownloader. Built for subclassing: a
/// model family's engine derives from it and keeps its models in its loader.
///
/// Every step is logged through Logging as "[<type name>] ..." (the run-time type, so a subclass
/// logs under its own name), and every change of state is reported to the callback as
/// (old, new), on the thread that made the change.
///
/// Threads: downloadModels, prewarmModels, loadModels and unloadModels of one manager must not run
/// at the same time. ensureLoaded may be called from any number of threads at once: callers that
/// arrive while a load runs share that one load and its outcome; the load runs on its own thread,
/// so a caller that stops waiting (its stop token) does not stop the load.
class ModelManager {
public:
    using ModelStateCallback = std::function<void(ModelState oldState, ModelState newState)>;

    ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<ModelDownloader> downloader);
    virtual ~ModelManager(); ///< waits for a shared load that is still running
    ModelManager(const ModelManager &) = delete;
    ModelManager &operator=(const ModelManager &) = delete;

    ModelState modelState() const;
    /// Stores the state and, when it differs from the old one, calls the callback with (old, new).
    void setModelState(ModelState state);
    void setModelStateCallback(ModelStateCallback callback);
    /// The model folder once known (set when the state becomes downloaded; never cleared).
    std::optional<std::filesystem::path> modelPath() const;
    /// The loader's configured folder, when it names one.
    std::optional<std::filesystem::path> modelFolderURL() const;
    /// The unqualified run-time type name of this object.
    const std::string &loggerName() const;

    /// Returns once the models are loaded, sharing one load among concurrent callers.
    /// Throws the shared load's error, or CancellationError when `stop` ends the wait.
    virtual void ensureLoaded(std::stop_token stop = {});
    /// From unloaded: takes the configured folder, or has the loader fetch the models.
    virtual void downloadModels(const ModelDownloader::ProgressCallback &progress = {}, std::stop_token stop = {});
    /// Prepares the models for the device (downloading first when unloaded).
    virtual void prewarmModels(std::stop_token stop = {});
    /// Loads the models for use (downloading first when unloaded).
    virtual void loadModels(std::stop_token stop = {});
    /// From loaded or prewarmed: releases the models.
    virtual void unloadModels();

    bool isLoadingOrReady() const;
    bool isLoaded() const;

protected:
    /// Waits until no shared load of ensureLoaded is running. A subclass whose loader or members
    /// a running load may still use calls this first in its destructor.
    void waitForSharedLoad() { coordinator_.waitForCompletion(); }
    ModelLoader &loader() const { return *loader_; }
    const std::shared_ptr<ModelDownloader> &downloader() const { return downloader_; }

private:
    /// Lets concurrent callers share one load: the first starts it on a thread of its own, later
    /// ones wait for the same outcome, and a call after it ended starts a new one.
    class LoadModelsCoordinator {
    public:
        ~LoadModelsCoordinator();
        void waitForCompletion();
        void loadOnce(const std::function<void()> &operation, std::stop_token stop);

    private:
        std::mutex mutex_;
        std::optional<std::shared_future<void>> inflightLoad_;
        std::thread worker_;
    };

    std::string resolvedFolder() const;
    void log(int level, const std::string &message) const;

    std::shared_ptr<ModelLoader> loader_;
    std::shared_ptr<ModelDownloader> downloader_;
    mutable std::mutex mutex_; ///< guards the three fields below, each held for one copy or assignment
    ModelState modelState_ = ModelState::unloaded;
    ModelStateCallback modelStateCallback_;
    std::optional<std::filesystem::path> modelPath_;
    mutable std::once_flag loggerNameOnce_;
    mutable std::string loggerName_;
    LoadModelsCoordinator coordinator_;
};

} // namespace ventrix
