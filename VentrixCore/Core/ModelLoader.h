#pragma once

#include "VentrixCore/Core/ModelDownloader.h"

#include <optional>
#include <stop_token>
#include <string>

namespace ventrix {

/// What a model family supplies to a ModelManager: where its models are, how to fetch them, how to
/// load them (to prewarm or for use) and how to release them. Every operation blocks its caller;
/// the manager calls them on the caller's thread (or, for ensureLoaded, on the shared load's
/// thread).
class ModelLoader {
public:
    virtual ~ModelLoader() = default;

    /// A folder the configuration already names; absent when the models must be found or fetched.
    virtual std::optional<std::string> modelFolder() const = 0;
    /// Fetches the models (typically through `downloader.downloadRepository`) and returns the
    /// folder that now holds them.
    virtual std::string downloadModels(const ModelDownloader &downloader,
                                       const ModelDownloader::ProgressCallback &progress, std::stop_token stop) = 0;
    /// Loads the models from `folder`: with `prewarm` set only to prepare them for the device
    /// (and release them again), otherwise for use.
    virtual void loadModels(const std::string &folder, bool prewarm, std::stop_token stop) = 0;
    /// Releases the loaded models. Never fails.
    virtual void unloadModels() = 0;
};

} // namespace ventrix
