/*
 * Drives a model family through download, prewarm, load and unload on behalf of a ModelLoader. It
 * keeps the state and the path under a mutex and reports each state change to an optional
 * callback. Downloads are skipped when a model folder is configured or the state is past unloaded.
 * Prewarm and load download first when the state is unloaded, and any loader failure resets the
 * state to unloaded. ensureLoaded funnels concurrent callers into one shared load that
 * LoadModelsCoordinator runs on a worker thread.
 */
#include "VentrixCore/Core/ModelManager.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/VentrixCoreError.h"

#include <cxxabi.h>
#include <typeinfo>

namespace ventrix {

namespace {

enum LogLevel { debugLevel, infoLevel, errorLevel };

// Turns a mangled type name into a bare class name, falling back to the raw name when demangling
// fails. The malloc'd buffer is freed either way, and free on null does nothing.
std::string demangledUnqualified(const std::type_info &type) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Drop template arguments and the namespace path.
    if (const auto angle = name.find('<'); angle != std::string::npos) name.resize(angle);
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

} // namespace

ModelManager::ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<ModelDownloader> downloader)
    : loader_(std::move(loader)), downloader_(std::move(downloader)) {}

ModelManager::~ModelManager() = default;

ModelState ModelManager::modelState() const {
    std::lock_guard lock(mutex_);
    return modelState_;
}

void ModelManager::setModelState(ModelState state) {
    ModelState old;
    ModelStateCallback callback;
    {
        std::lock_guard lock(mutex_);
        old = modelState_;
        modelState_ = state;
        callback = modelStateCallback_;
    }
    // The callback runs after the lock is released, so it may call back into the manager; it is
    // skipped when the state does not change.
    if (old != state && callback) callback(old, state);
}

void ModelManager::setModelStateCallback(ModelStateCallback callback) {
    std::lock_guard lock(mutex_);
    modelStateCallback_ = std::move(callback);
}

std::optional<std::filesystem::path> ModelManager::modelPath() const {
    std::lock_guard lock(mutex_);
    return modelPath_;
}

std::optional<std::filesystem::path> ModelManager::modelFolderURL() const {
    if (auto folder = loader_->modelFolder()) return std::filesystem::path(*folder);
    return std::nullopt;
}

const std::string &ModelManager::loggerName() const {
    // Computed once per object, on first use, from typeid(*this).
    std::call_once(loggerNameOnce_, [this] { loggerName_ = demangledUnqualified(typeid(*this)); });
    return loggerName_;
}

void ModelManager::log(int level, const std::string &message) const {
    const std::string line = "[" + loggerName() + "] " + message;
    if (level == debugLevel) Logging::debug(line);
    else if (level == infoLevel) Logging::info(line);
    else Logging::error(line);
}

bool ModelManager::isLoadingOrReady() const {
    const auto state = modelState();
    // downloaded counts as ready because the files are on disk even though nothing is loaded yet;
    // prewarmed is not included.
    return state == ModelState::loading || state == ModelState::loaded || state == ModelState::downloaded;
}

bool ModelManager::isLoaded() const { return modelState() == ModelState::loaded; }

void ModelManager::downloadModels(const ModelDownloader::ProgressCallback &progress, std::stop_token stop) {
    const auto state = modelState();
    // Any state other than unloaded, including downloading, makes this return at once.
    if (state != ModelState::unloaded) {
        log(debugLevel, "Models already downloaded (state: " + std::string(description(state)) + "), skipping download");
        return;
    }
    if (auto folder = loader_->modelFolder()) {
        log(debugLevel, "modelFolder is set, skipping download");
        {
            std::lock_guard lock(mutex_);
            // A configured folder is taken as the model path without checking that it exists.
            modelPath_ = std::filesystem::path(*folder);
        }
        setModelState(ModelState::downloaded);
        return;
    }
    log(infoLevel, "Starting download process...");
    setModelState(ModelState::downloading);
    std::string path;
    try {
        // On failure the state falls back to unloaded and the exception is rethrown; a
        // cancellation skips the error log.
        path = loader_->downloadModels(*downloader_, progress, stop);
    } catch (const CancellationError &) {
        setModelState(ModelState::unloaded);
        throw;
    } catch (const std::exception &error) {
        setModelState(ModelState::unloaded);
        log(errorLevel, std::string("Failed to download models: ") + error.what());
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        modelPath_ = std::filesystem::path(path);
    }
    setModelState(ModelState::downloaded);
    log(infoLevel, "Models downloaded to " + path);
}

std::string ModelManager::resolvedFolder() const {
    if (auto path = modelPath()) return path->string();
    if (auto folder = loader_->modelFolder()) return *folder;
    throw VentrixCoreError::invalidConfiguration("No model path available. Call downloadModels() first, or provide modelFolder.");
}

void ModelManager::prewarmModels(std::stop_token stop) {
    // Downloads first when needed; if the download throws, prewarming never starts.
    if (modelState() == ModelState::unloaded) downloadModels({}, stop);
    const auto folder = resolvedFolder();
    const auto state = modelState();
    if (state == ModelState::prewarmed) {
        log(debugLevel, "Models already prewarmed, skipping");
        return;
    }
    // Only downloaded may move to prewarming; loaded, loading, downloading and every other state
    // are refused.
    if (state != ModelState::downloaded) {
        throw VentrixCoreError::invalidConfiguration("Cannot prewarm in state: " + std::string(description(state)));
    }
    setModelState(ModelState::prewarming);
    try {
        loader_->loadModels(folder, true, stop);
    } catch (const CancellationError &) {
        // A failed or cancelled prewarm leaves the state unloaded, not downloaded, so the next
        // call downloads again or takes the configured folder again.
        setModelState(ModelState::unloaded);
        throw;
    } catch (const std::exception &error) {
        setModelState(ModelState::unloaded);
        log(errorLevel, std::string("Failed to prewarm models: ") + error.what());
        throw;
    }
    setModelState(ModelState::prewarmed);
    log(infoLevel, "Models prewarmed successfully");
}

void ModelManager::loadModels(std::stop_token stop) {
    if (modelState() == ModelState::unloaded) downloadModels({}, stop);
    const auto folder = resolvedFolder();
    const auto state = modelState();
    if (state == ModelState::loaded) {
        log(debugLevel, "Models already loaded, skipping");
        return;
    }
    // Loading is allowed straight from downloaded, skipping prewarm.
    if (state != ModelState::prewarmed && state != ModelState::downloaded) {
        throw VentrixCoreError::invalidConfiguration("Cannot load in state: " + std::string(description(state)));
    }
    setModelState(ModelState::loading);
    try {
        loader_->loadModels(folder, false, stop);
    } catch (const CancellationError &) {
        setModelState(ModelState::unloaded);
        throw;
    } catch (const std::exception &error) {
        setModelState(ModelState::unloaded);
        log(errorLevel, std::string("Failed to load models: ") + error.what());
        throw;
    }
    setModelState(ModelState::loaded);
    log(infoLevel, "Models loaded successfully");
}

void ModelManager::unloadModels() {
    const auto state = modelState();
    // Only loaded or prewarmed models are released; other states, including loading, return
    // without calling the loader.
    if (state != ModelState::loaded && state != ModelState::prewarmed) return;
    setModelState(ModelState::unloading);
    loader_->unloadModels();
    setModelState(ModelState::unloaded);
}

void ModelManager::ensureLoaded(std::stop_token stop) {
    // This fast path skips the coordinator; the state is checked again inside the shared load in
    // case another load finished in the meantime.
    if (modelState() == ModelState::loaded) return;
    coordinator_.loadOnce(
        [this] {
            if (modelState() == ModelState::loaded) return;
            // The shared load runs with default stop tokens, so a caller's stop only ends that
            // caller's wait, not the load.
            downloadModels();
            loadModels();
        },
        stop);
}

ModelManager::LoadModelsCoordinator::~LoadModelsCoordinator() { waitForCompletion(); }

void ModelManager::LoadModelsCoordinator::waitForCompletion() {
    // The thread is moved out under the lock and joined outside it, because the worker itself
    // takes mutex_ before it finishes.
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(worker_);
    }
    if (finished.joinable()) finished.join();
}

void ModelManager::LoadModelsCoordinator::loadOnce(const std::function<void()> &operation, std::stop_token stop) {
    std::shared_future<void> outcome;
    {
        std::lock_guard lock(mutex_);
        // A caller that finds a load in flight shares its future instead of starting another.
        if (inflightLoad_) {
            outcome = *inflightLoad_;
        } else {
            auto promise = std::make_shared<std::promise<void>>();
            outcome = promise->get_future().share();
            inflightLoad_ = outcome;
            // The previous load has ended (its slot is empty); its thread only has to finish.
            if (worker_.joinable()) worker_.join();
            // The worker holds its own copies of the promise and the operation, so they outlive
            // this call. The join just above cannot deadlock, because that older worker has
            // already left mutex_ and only sets its promise.
            worker_ = std::thread([this, promise, operation] {
                std::exception_ptr failure;
                try {
                    operation();
                } catch (...) {
                    // Any exception, not only a std::exception, is captured and handed to every
                    // waiter.
                    failure = std::current_exception();
                }
                {
                    // Cleared before the outcome is published, so a caller that arrives after the
                    // load ended always starts a new one.
                    std::lock_guard lock(mutex_);
                    inflightLoad_.reset();
                }
                if (failure) promise->set_exception(failure);
                else promise->set_value();
            });
        }
    }
    while (outcome.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) throwIfCancelled(stop);
    // Rethrows the load's exception to each caller that shared it.
    outcome.get();
}

} // namespace ventrix
