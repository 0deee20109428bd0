#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Engine/ModelUtilities.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/GlobFilter.h"
#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Core/SystemInfo.h"
#include "VentrixCore/Hub/HubApiWrapper.h"
#include "VentrixCore/Hub/RepositoryPath.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <unordered_set>

namespace murmelo {

namespace {

using ventrix::HubApiWrapper;
using ventrix::Logging;

constexpr const char *revision = "main";

std::string inQuotes(const std::string &text) { return "\"" + text + "\""; }

/// How a repository shows in log lines and messages: its identifier and its kind.
std::string describe(const HubApiWrapper::Repo &repo) { return repo.id + " (" + HubApiWrapper::rawValue(repo.type) + ")"; }

std::string quotedList(const std::vector<std::string> &names) {
    std::string text = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += inQuotes(names[i]);
    }
    return text + "]";
}

/// A model name that may become part of a search pattern and the name of a folder: one folder
/// level, not "." or "..", no control characters and no pattern characters. Model names come
/// from the repository's own table, from listings and from callers, so they are checked before
/// they can select other files or name a folder outside the download location.
bool isPlainModelName(const std::string &name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']';
    });
}

/// The distinct top-level folders of the listed file names.
std::vector<std::string> topLevelFolders(const std::vector<std::string> &names) {
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    for (const auto &name : names) {
        auto folder = name.substr(0, name.find('/'));
        if (seen.insert(folder).second) folders.push_back(std::move(folder));
    }
    return folders;
}

std::string readFile(const std::filesystem::path &file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw std::runtime_error("Could not read " + file.string());
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string progressDescription(const ventrix::Progress &progress) {
    return fmt::format("Progress: {} of {} completed ({:.1f}%)", progress.completedUnitCount(), progress.totalUnitCount(),
                       progress.fractionCompleted() * 100);
}

} // namespace

std::string Murmelo::deviceName() { return ventrix::SystemInfo::hardwareModel(); }

ModelSupportConfig Murmelo::fetchModelSupportConfig(const std::string &repository, const std::optional<std::filesystem::path> &downloadBase,
                                                    const std::optional<std::string> &token, const std::string &remoteConfigName,
                                                    const std::string &endpoint) {
    const auto &fallback = ModelSupportConfig::fallback();
    try {
        const HubApiWrapper hubApi(downloadBase, token, endpoint, false);
        const HubApiWrapper::Repo repo{repository, HubApiWrapper::RepoType::models};
        Logging::debug("Searching for config file matching " + inQuotes(remoteConfigName) + " in " + repository);

        const auto names = hubApi.getFilenames(repo, revision, {remoteConfigName});
        if (names.empty()) {
            Logging::info("No config files found matching " + inQuotes(remoteConfigName) + " in " + repository + ", using fallback");
            return fallback;
        }
        if (names.size() > 1) {
            Logging::info("Multiple config files found (" + std::to_string(names.size()) + "): " + quotedList(names) +
                          ". Using first matching file: " + names.front());
        }
        const auto &chosen = names.front();
        const auto folder = hubApi.snapshot(repo, revision, {chosen}, [](const ventrix::Progress &) {});
        // The listed name stays below the repository folder, whatever the listing said.
        const auto file = ventrix::RepositoryPath::join(folder, chosen);
        return nlohmann::json::parse(readFile(file)).get<ModelSupportConfig>();
    } catch (const std::exception &error) {
        Logging::error(std::string("Fetch model support config failed with error: ") + error.what());
        return fallback;
    }
}

ModelSupport Murmelo::recommendedRemoteModels(const std::string &repository, const std::optional<std::filesystem::path> &downloadBase,
                                              const std::optional<std::string> &token, const std::string &remoteConfigName,
                                              const std::string &endpoint) {
    const auto config = fetchModelSupportConfig(repository, downloadBase, token, remoteConfigName, endpoint);
    return config.modelSupport(deviceName());
}

std::vector<std::string> Murmelo::fetchAvailableModels(const std::string &repository, const std::vector<std::string> &matching,
                                                       const std::optional<std::filesystem::path> &downloadBase,
                                                       const std::optional<std::string> &token, const std::string &remoteConfigName,
                                                       const std::string &endpoint) {
    const auto config = fetchModelSupportConfig(repository, downloadBase, token, remoteConfigName, endpoint);
    const auto supported = config.modelSupport(deviceName()).supported;

    // The listed names are offered to the user and later downloaded by name: a name from the
    // repository's table that could not be one model folder is left out.
    std::vector<std::string> plainNames;
    for (const auto &name : supported) {
        if (isPlainModelName(name)) plainNames.push_back(name);
        else Logging::info("Ignoring a model name of the device-support table that is not a plain folder name");
    }

    std::set<std::string> selected;
    for (const auto &pattern : matching) {
        for (auto &name : ventrix::GlobFilter::filter(plainNames, pattern)) selected.insert(std::move(name));
    }
    return ModelUtilities::formatModelFiles({selected.begin(), selected.end()});
}

std::filesystem::path Murmelo::download(const std::string &variant, const std::optional<std::filesystem::path> &downloadBase,
                                        bool useBackgroundSession, const std::string &repository, const std::optional<std::string> &token,
                                        const std::string &endpoint, const DownloadProgressCallback &progressCallback,
                                        std::stop_token stop) {
    const HubApiWrapper hubApi(downloadBase, token, endpoint, useBackgroundSession);
    const HubApiWrapper::Repo repo{repository, HubApiWrapper::RepoType::models};
    try {
        if (!isPlainModelName(variant)) {
            throw WhisperError::modelsUnavailable("Invalid model name " + inQuotes(variant) +
                                                  ": a model name is one folder name without pattern characters");
        }

        // Without a network the repository cannot be listed: the folders already downloaded are
        // what there is, and the snapshot below verifies the one chosen from the cache.
        const bool offline = hubApi.impl().shouldUseOfflineMode();
        const auto search = [&](const std::string &pattern) {
            Logging::debug("Searching for models matching " + inQuotes(pattern) + " in " + describe(repo));
            return topLevelFolders(offline ? ventrix::GlobFilter::filter(hubApi.localFilenames(repo), pattern)
                                           : hubApi.getFilenames(repo, revision, {pattern}, stop));
        };
        const auto countWord = [](size_t count) { return count > 1 ? "Multiple" : "No"; };

        std::string pattern = "*" + variant + "/*";
        auto candidates = search(pattern);
        if (candidates.size() != 1) {
            Logging::debug(std::string(countWord(candidates.size())) + " models found matching " + inQuotes(pattern));
            // Several repositories' conversions share a size name; the reference models are preferred.
            pattern = "*openai*" + variant + "/*";
            candidates = search(pattern);
            // Offline, the cache's own check says best what is missing (nothing downloaded, or a
            // download that never finished).
            if (offline && candidates.empty()) hubApi.snapshot(repo, revision, {pattern}, {}, stop);
            if (candidates.size() != 1) {
                throw WhisperError::modelsUnavailable(std::string(countWord(candidates.size())) + " models found matching " +
                                                      inQuotes(pattern) + " in " + describe(repo));
            }
        }
        // The folder name comes from the listing: it must name one folder below the repository's.
        const auto &folderName = candidates.front();
        ventrix::RepositoryPath::join(hubApi.localRepoLocation(repo), folderName);
        Logging::debug("Downloading model " + folderName + "...");

        const auto callback = progressCallback;
        const auto folder = hubApi.snapshot(
            repo, revision, {pattern},
            [callback](const ventrix::Progress &progress) {
                Logging::debug(progressDescription(progress));
                if (callback) callback(progress);
            },
            stop);
        return ventrix::RepositoryPath::join(folder, folderName);
    } catch (const std::exception &error) {
        Logging::debug(std::string(error.what()));
        throw;
    }
}

} // namespace murmelo
