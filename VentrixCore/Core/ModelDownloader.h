#pragma once

#include "VentrixCore/Core/ModelDownloadConfig.h"
#include "VentrixCore/Core/ModelInfo.h"
#include "VentrixCore/Core/ModelState.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ventrix {

class HubApi;
class Progress;

/// Brings the model files of one hub repository to the local disk and says where they are. It
/// never downloads by itself: each operation builds a hub client for that one call and uses its
/// listing and snapshots, which own the cache and the offline decision. Shared freely; holds only
/// its configuration. Operations are virtual so that a model family may refine them.
class ModelDownloader {
public:
    /// Told `downloading` just before a download and `downloaded` after a cache hit or a download.
    using ModelStateCallback = std::function<void(ModelState)>;
    /// Receives the overall download progress.
    using ProgressCallback = std::function<void(const Progress &)>;

    explicit ModelDownloader(ModelDownloadConfig config);
    /// A configuration without download base and without model folder.
    ModelDownloader(std::string endpoint, std::string repoId, std::optional<std::string> token, std::string revision,
                    bool useBackgroundSession);
    virtual ~ModelDownloader() = default;

    const ModelDownloadConfig &config() const { return config_; }

    /// The repository folder after a snapshot of the model's files. With `offline` true the cache
    /// alone is consulted (nothing goes over the network).
    virtual std::filesystem::path downloadModel(const ModelInfo &model,
                                                const std::optional<std::filesystem::path> &downloadBase = std::nullopt,
                                                std::optional<bool> offline = std::nullopt,
                                                std::stop_token stop = {}) const;
    /// Where the repository lies in the cache; nothing is touched.
    virtual std::filesystem::path localRepositoryURL(const std::optional<std::filesystem::path> &downloadBase = std::nullopt) const;
    /// The model named `modelName` (without extension) of `model`: from the model folder, else from
    /// the cache, else (when allowed) downloaded.
    virtual std::filesystem::path resolveModelURL(const std::string &modelName, const ModelInfo &model,
                                                  const std::optional<std::filesystem::path> &modelFolder,
                                                  const std::optional<std::filesystem::path> &downloadBase,
                                                  bool downloadAllowed, const ModelStateCallback &callback = {},
                                                  std::stop_token stop = {}) const;
    virtual std::string resolveModelPath(const std::string &modelName, const ModelInfo &model,
                                         const std::optional<std::filesystem::path> &modelFolder,
                                         const std::optional<std::filesystem::path> &downloadBase, bool downloadAllowed,
                                         const ModelStateCallback &callback = {}, std::stop_token stop = {}) const;
    /// The repository folder holding every file the patterns select: a complete cache that
    /// verifies offline is used as it is; otherwise (when allowed) the files are mirrored.
    virtual std::filesystem::path downloadRepository(const std::vector<std::string> &patterns,
                                                     const std::optional<std::filesystem::path> &downloadBase,
                                                     bool downloadAllowed, const ProgressCallback &progress = {},
                                                     std::stop_token stop = {}) const;
    virtual std::vector<std::string> listRepositoryFiles(const std::vector<std::string> &patterns,
                                                         const std::optional<std::filesystem::path> &downloadBase = std::nullopt,
                                                         std::stop_token stop = {}) const;
    /// The compiled model "<name>.mlmodelc" (or the package form) in `folder`, when it exists.
    virtual std::optional<std::filesystem::path> localModelURL(const std::filesystem::path &folder,
                                                               const std::string &modelName) const;

    /// True when the fixed leading folders of the pattern (those before the first piece with a
    /// "*") name a non-empty folder below `localFolder`.
    static bool isPatternPresentLocally(const std::string &pattern, const std::filesystem::path &localFolder);

private:
    HubApi hubClient(const std::optional<std::filesystem::path> &downloadBase, std::optional<bool> offline) const;
    std::optional<std::filesystem::path> effectiveDownloadBase(const std::optional<std::filesystem::path> &downloadBase) const;

    ModelDownloadConfig config_;
};

} // namespace ventrix
