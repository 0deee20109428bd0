/*
 * Resolves where model files from one hub repository lie on disk, using a HubApi client built
 * fresh for each call from the stored configuration. Lookups run from the cheapest source to the
 * costliest: an explicit or configured model folder, then an offline snapshot of the cache, then,
 * if allowed, a network snapshot. A downloadBase passed to a call overrides the configured one.
 * Cancellation errors propagate, while other cache failures only move the lookup to the next step.
 */
#include "VentrixCore/Core/ModelDownloader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/ModelDownloaderError.h"
#include "VentrixCore/Core/Progress.h"
#include "VentrixCore/Hub/HubApi.h"

namespace ventrix {

namespace {

const std::string tag = "[ModelDownloader] ";

// Filesystem errors count as absence, because the error_code overload does not throw.
bool existsAt(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

/// The compiled model folder when it exists, else the package's model file when that exists,
/// else the compiled path.
std::filesystem::path detectModelURL(const std::filesystem::path &folder, const std::string &modelName) {
    // Example: folder "/m/enc" and name "Encoder" give "/m/enc/Encoder.mlmodelc". The package's
    // inner model.mlmodel is tried only when that folder is missing. The compiled path is returned
    // even when neither exists, so callers must check that it exists.
    const auto compiled = folder / (modelName + ".mlmodelc");
    if (existsAt(compiled)) return compiled;
    const auto package = folder / (modelName + ".mlpackage") / "Data" / "com.apple.CoreML" / "model.mlmodel";
    if (existsAt(package)) return package;
    return compiled;
}

} // namespace

ModelDownloader::ModelDownloader(ModelDownloadConfig config) : config_(std::move(config)) {}

ModelDownloader::ModelDownloader(std::string endpoint, std::string repoId, std::optional<std::string> token,
                                 std::string revision, bool useBackgroundSession)
    : config_{std::nullopt, std::move(repoId), std::move(token), std::nullopt, useBackgroundSession, std::move(endpoint),
              std::move(revision)} {}

std::optional<std::filesystem::path>
ModelDownloader::effectiveDownloadBase(const std::optional<std::filesystem::path> &downloadBase) const {
    // An argument given for this call wins over the configured base; when both are absent, the hub
    // client picks its default cache.
    if (downloadBase) return downloadBase;
    if (config_.downloadBase) return std::filesystem::path(*config_.downloadBase);
    return std::nullopt;
}

HubApi ModelDownloader::hubClient(const std::optional<std::filesystem::path> &downloadBase, std::optional<bool> offline) const {
    return HubApi(effectiveDownloadBase(downloadBase), config_.modelToken, config_.endpoint, config_.useBackgroundSession,
                  offline);
}

std::filesystem::path ModelDownloader::downloadModel(const ModelInfo &model,
                                                     const std::optional<std::filesystem::path> &downloadBase,
                                                     std::optional<bool> offline, std::stop_token stop) const {
    const auto pattern = model.searchPattern();
    const auto client = hubClient(downloadBase, offline);
    const HubApi::Repo repo{config_.modelRepo, HubApi::RepoType::models};
    // Only an explicit true takes the offline branch; absent or false reaches the plain snapshot
    // below, with the same value handed to the client.
    if (offline.value_or(false)) {
        Logging::debug(tag + "Searching for models matching \"" + pattern + "\" in Repo(id: " + repo.id + ", type: models)");
        Logging::debug(tag + "Downloading model " + pattern + " with offline mode: true");
        // Offline means the cache alone: the snapshot's offline road finds the files that match.
        try {
            return client.snapshot(repo, config_.revision, {pattern}, {}, stop);
        } catch (const HubApi::EnvironmentError &error) {
            // Only the hub's offline-mode error becomes modelUnavailable; every other exception
            // propagates as thrown.
            if (error.code() != HubApi::EnvironmentError::Code::offlineModeError) throw;
            throw ModelDownloaderError::modelUnavailable("No models found matching \"" + pattern + "\" in " + repo.id);
        }
    }
    Logging::debug(tag + "Downloading model " + pattern + " with offline mode: false");
    return client.snapshot(repo, config_.revision, {pattern}, {}, stop);
}

std::filesystem::path ModelDownloader::localRepositoryURL(const std::optional<std::filesystem::path> &downloadBase) const {
    return hubClient(downloadBase, std::nullopt).repositoryFolder({config_.modelRepo, HubApi::RepoType::models});
}

std::optional<std::filesystem::path> ModelDownloader::localModelURL(const std::filesystem::path &folder,
                                                                   const std::string &modelName) const {
    // The existence check is repeated because detectModelURL falls back to a compiled path that
    // may not exist.
    auto url = detectModelURL(folder, modelName);
    if (existsAt(url)) return url;
    return std::nullopt;
}

std::filesystem::path ModelDownloader::resolveModelURL(const std::string &modelName, const ModelInfo &model,
                                                       const std::optional<std::filesystem::path> &modelFolder,
                                                       const std::optional<std::filesystem::path> &downloadBase,
                                                       bool downloadAllowed, const ModelStateCallback &callback,
                                                       std::stop_token stop) const {
    // The per-call folder replaces the configured one entirely; a miss there is not retried in the
    // configured folder.
    std::optional<std::filesystem::path> folder = modelFolder;
    if (!folder && config_.modelFolder) folder = std::filesystem::path(*config_.modelFolder);
    if (folder) {
        // relativePath throws for an unsafe name, version or variant part, and that error is not
        // caught here.
        if (auto found = localModelURL(model.relativePath(*folder), modelName)) {
            Logging::debug(tag + "Found " + modelName + " in model folder");
            return *found;
        }
    }
    const auto base = effectiveDownloadBase(downloadBase);
    try {
        // The offline snapshot runs first so that a cached model is found without the network; on
        // this path the callback hears only downloaded, never downloading.
        const auto repository = downloadModel(model, base, true, stop);
        if (auto found = localModelURL(model.relativePath(repository), modelName)) {
            Logging::debug(tag + "Found existing " + modelName + " in cache");
            if (callback) callback(ModelState::downloaded);
            return *found;
        }
    } catch (const CancellationError &) {
        throw;
    } catch (const std::exception &) {
        // Not in the cache: fall through to a download.
    }
    // Reached both when the cache had no snapshot and when the snapshot lacked this model's file.
    if (!downloadAllowed) throw ModelDownloaderError::modelUnavailable("No model found for " + modelName + " (download disabled)");
    if (callback) callback(ModelState::downloading);
    // The second attempt passes offline as absent, so the hub client's own default decides; a
    // failure here propagates to the caller.
    const auto repository = downloadModel(model, base, std::nullopt, stop);
    auto found = localModelURL(model.relativePath(repository), modelName);
    if (!found) throw ModelDownloaderError::modelUnavailable("No model found for " + modelName);
    Logging::debug(tag + "Downloaded " + modelName);
    if (callback) callback(ModelState::downloaded);
    return *found;
}

std::string ModelDownloader::resolveModelPath(const std::string &modelName, const ModelInfo &model,
                                              const std::optional<std::filesystem::path> &modelFolder,
                                              const std::optional<std::filesystem::path> &downloadBase,
                                              bool downloadAllowed, const ModelStateCallback &callback,
                                              std::stop_token stop) const {
    return resolveModelURL(modelName, model, modelFolder, downloadBase, downloadAllowed, callback, stop).string();
}

bool ModelDownloader::isPatternPresentLocally(const std::string &pattern, const std::filesystem::path &localFolder) {
    std::vector<std::string> fixed;
    size_t start = 0;
    // The <= lets a trailing "/" yield a final empty piece instead of ending early; the loop stops
    // once find reports no further separator.
    while (start <= pattern.size()) {
        const auto end = pattern.find('/', start);
        const auto piece = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
            if (piece.find('*') != std::string::npos) break;
            // A ".." piece would point outside localFolder, so such a pattern never counts as
            // present.
            if (piece == "..") return false;
            fixed.push_back(piece);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (fixed.empty()) return false;
    auto path = localFolder;
    for (const auto &piece : fixed) path /= piece;
    std::error_code error;
    // Errors from is_directory or the iterator count as not present instead of throwing.
    if (!std::filesystem::is_directory(path, error)) return false;
    std::filesystem::directory_iterator it(path, error);
    return !error && it != std::filesystem::directory_iterator();
}

std::filesystem::path ModelDownloader::downloadRepository(const std::vector<std::string> &patterns,
                                                          const std::optional<std::filesystem::path> &downloadBase,
                                                          bool downloadAllowed, const ProgressCallback &progress,
                                                          std::stop_token stop) const {
    const auto base = effectiveDownloadBase(downloadBase);
    const auto local = localRepositoryURL(base);
    const HubApi::Repo repo{config_.modelRepo, HubApi::RepoType::models};
    // Starts true, so an empty pattern list goes straight to the offline validation.
    bool presentLocally = true;
    // Every pattern must pass; once one fails, && skips the remaining checks.
    for (const auto &pattern : patterns) presentLocally = presentLocally && isPatternPresentLocally(pattern, local);
    if (presentLocally) {
        try {
            // The folder check is only a hint; the offline snapshot decides whether the cache is
            // complete for the configured revision.
            const auto folder = hubClient(base, true).snapshot(repo, config_.revision, patterns, {}, stop);
            Logging::debug(tag + "Found valid local cache at " + folder.string());
            return folder;
        } catch (const CancellationError &) {
            throw;
        } catch (const std::exception &error) {
            // A cache that fails to validate is logged and then treated like a missing one.
            Logging::debug(tag + "Local cache for '" + repo.id + "' didn't validate (" + error.what() + "); re-resolving.");
        }
    }
    if (!downloadAllowed) {
        throw ModelDownloaderError::modelUnavailable("No valid local models found for repo '" + repo.id +
                                                     "' and download is disabled.");
    }
    // offline is left absent here, so the hub client makes its own decision and may use the
    // network.
    const auto client = hubClient(base, std::nullopt);
    Logging::info(tag + "Downloading " + std::to_string(patterns.size()) + " model(s) from " + repo.id + "...");
    const auto folder = client.snapshot(repo, config_.revision, patterns,
                                        [&](const Progress &overall) {
                                            if (progress) progress(overall);
                                        },
                                        stop);
    Logging::info(tag + "Download complete: " + folder.string());
    return folder;
}

std::vector<std::string> ModelDownloader::listRepositoryFiles(const std::vector<std::string> &patterns,
                                                              const std::optional<std::filesystem::path> &downloadBase,
                                                              std::stop_token stop) const {
    // Lists the filenames matching the patterns at the configured revision; offline is left to the
    // client's default.
    return hubClient(downloadBase, std::nullopt)
        .getFilenames({config_.modelRepo, HubApi::RepoType::models}, config_.revision, patterns, stop);
}

} // namespace ventrix
