#include "VentrixCore/Hub/HubApi.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/GlobFilter.h"
#include "VentrixCore/Core/Progress.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "VentrixCore/Hub/HubFileDownloader.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ventrix {

namespace {

using Code = HubApi::EnvironmentError::Code;
const std::string incompleteSuffix = ".incomplete";

bool isHiddenName(const std::filesystem::path &path) {
    const auto name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

/// Regular, non-hidden files below `folder`; hidden folders (the metadata folder ".cache") are
/// not entered, and items that cannot be read are passed over.
std::vector<std::filesystem::path> localFiles(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        if (isHiddenName(it->path())) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        if (it->is_regular_file(statusError)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// A listing the cache can hold side by side: every name a safe repository file name, and no name
/// that is also the folder of another (the file would have to replace the folder, or fail).
void checkListedNames(const std::vector<std::string> &names) {
    for (const auto &name : names) HubApi::HubFileDownloader::checkRelativeFilename(name);
    const std::set<std::string> listed(names.begin(), names.end());
    for (const auto &name : names) {
        for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            if (listed.count(name.substr(0, slash))) throw Hub::HubClientError::unsafeName(name.substr(0, slash));
        }
    }
}

/// The repository file that a partial download belongs to: its path below the metadata folder
/// without ".<tag>.incomplete" (tags never hold a dot).
std::optional<std::string> partialOwner(const std::filesystem::path &partial, const std::filesystem::path &metadataFolder) {
    std::string relative = partial.lexically_relative(metadataFolder).generic_string();
    if (!relative.ends_with(incompleteSuffix)) return std::nullopt;
    relative.resize(relative.size() - incompleteSuffix.size());
    const auto dot = relative.find_last_of("./");
    if (dot == std::string::npos || relative[dot] != '.' || dot == 0) return std::nullopt;
    return relative.substr(0, dot);
}

/// The first repository file selected by `globs` (all when empty) whose download was started
/// and has not finished: its partial file is still in the metadata folder.
std::optional<std::string> unfinishedDownload(const std::filesystem::path &metadataFolder,
                                              const std::vector<std::string> &globs) {
    std::error_code error;
    std::vector<std::string> owners;
    std::filesystem::recursive_directory_iterator it(metadataFolder, std::filesystem::directory_options::skip_permission_denied, error);
    for (std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) continue;
        if (auto owner = partialOwner(it->path(), metadataFolder)) owners.push_back(std::move(*owner));
    }
    std::sort(owners.begin(), owners.end());
    for (const auto &owner : owners) {
        if (globs.empty()) return owner;
        for (const auto &pattern : globs) {
            if (!GlobFilter::filter({owner}, pattern).empty()) return owner;
        }
    }
    return std::nullopt;
}

std::optional<std::string> relativeToPrefix(const std::filesystem::path &file, const std::string &prefix) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(file, error);
    if (error) return std::nullopt;
    const auto text = resolved.string();
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    return text.substr(prefix.size());
}

/// The folder's path with links resolved and a final "/", against which files are compared.
std::optional<std::string> resolvedPrefix(const std::filesystem::path &folder) {
    std::error_code error;
    auto prefix = std::filesystem::canonical(folder, error).string();
    if (error) return std::nullopt;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return prefix;
}

} // namespace

std::vector<std::string> HubApi::localFilenames(const Repo &repo) const {
    const auto folder = repositoryFolder(repo);
    const auto prefix = resolvedPrefix(folder);
    if (!prefix) return {};
    std::vector<std::string> names;
    for (const auto &file : localFiles(folder)) {
        if (auto relative = relativeToPrefix(file, *prefix)) names.push_back(std::move(*relative));
    }
    return names;
}

std::filesystem::path HubApi::snapshot(const Repo &repo, const std::string &revision,
                                       const std::vector<std::string> &globs, const ProgressHandler &progress,
                                       std::stop_token stop) const {
    repositoryFolder(repo); // checks the id before anything else
    if (shouldUseOfflineMode()) return snapshotOffline(repo, globs);
    return snapshotOnline(repo, revision, globs, progress, stop);
}

std::filesystem::path HubApi::snapshotOnline(const Repo &repo, const std::string &revision,
                                             const std::vector<std::string> &globs, const ProgressHandler &progress,
                                             std::stop_token stop) const {
    const auto repoDestination = repositoryFolder(repo);
    const auto repoMetadataDestination = metadataFolder(repo);
    const auto names = getFilenames(repo, revision, globs, stop);
    checkListedNames(names); // before the first file is fetched

    const auto overall = Progress::create(std::int64_t(names.size()));
    for (const auto &name : names) {
        const auto fileProgress = Progress::create(100);
        overall->addChild(fileProgress, 1);
        const HubFileDownloader downloader(*this, repo, revision, repoDestination, repoMetadataDestination, name,
                                           hfToken_, endpoint_, useBackgroundSession_);
        downloader.download(
            [&](double fraction, std::optional<double> speed) {
                const double units = std::trunc(fraction * 100);
                // A fraction that is not a number (an expected size of zero) leaves the count alone.
                if (std::isfinite(units)) fileProgress->setCompletedUnitCount(std::int64_t(std::clamp(units, 0.0, 100.0)));
                if (speed) {
                    fileProgress->setThroughput(speed);
                    overall->setThroughput(speed);
                }
                if (progress) progress(*overall);
            },
            stop);
        // A stop noticed between files ends the snapshot as cancelled, never as complete.
        throwIfCancelled(stop);
        fileProgress->setCompletedUnitCount(100);
    }
    if (progress) progress(*overall);
    return repoDestination;
}

std::filesystem::path HubApi::snapshotOffline(const Repo &repo, const std::vector<std::string> &globs) const {
    const auto repoDestination = repositoryFolder(repo);
    const auto repoMetadataDestination = metadataFolder(repo);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(repoDestination, error))) {
        throw EnvironmentError(Code::offlineModeError, "Repository not available locally");
    }
    const auto prefix = resolvedPrefix(repoDestination);
    if (!prefix) throw EnvironmentError(Code::offlineModeError, "Repository not available locally");
    // A download that was started and not finished leaves the cache between two versions.
    if (const auto unfinished = unfinishedDownload(repoMetadataDestination, globs)) {
        throw EnvironmentError(Code::offlineModeError,
                               "Repository not fully downloaded (" + *unfinished + " is incomplete)");
    }

    const auto files = localFiles(repoDestination);
    if (files.empty()) throw EnvironmentError(Code::offlineModeError, "No files available locally for this repository");

    std::vector<std::filesystem::path> selected;
    if (globs.empty()) {
        selected = files;
    } else {
        for (const auto &file : files) {
            const auto relative = relativeToPrefix(file, *prefix);
            if (!relative) continue;
            for (const auto &pattern : globs) {
                if (!GlobFilter::filter({*relative}, pattern).empty()) {
                    selected.push_back(file);
                    break;
                }
            }
        }
        if (selected.empty()) {
            throw EnvironmentError(Code::offlineModeError, "No files matching the requested patterns are available locally");
        }
    }

    for (const auto &file : selected) {
        const auto name = file.filename().string();
        const auto relative = relativeToPrefix(file, *prefix);
        if (!relative) throw EnvironmentError(Code::offlineModeError, "Metadata not available for " + name);
        const auto record = readDownloadMetadata(repoMetadataDestination / (*relative + ".metadata"));
        if (!record) throw EnvironmentError(Code::offlineModeError, "Metadata not available for " + name);
        if (matchesHashPattern(record->etag, sha256Pattern_) && computeFileHash(file) != record->etag) {
            throw EnvironmentError(Code::fileIntegrityError, "Hash mismatch for " + name);
        }
    }
    return repoDestination;
}

} // namespace ventrix
