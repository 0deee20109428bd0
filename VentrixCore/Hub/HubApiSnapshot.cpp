#include "VentrixCore/Hub/HubApi.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/GlobFilter.h"
#include "VentrixCore/Core/Progress.h"
#include "VentrixCore/Hub/HubFileDownloader.h"

#include <algorithm>
#include <cmath>

namespace ventrix {

namespace {

using Code = HubApi::EnvironmentError::Code;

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

std::optional<std::string> relativeToPrefix(const std::filesystem::path &file, const std::string &prefix) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(file, error);
    if (error) return std::nullopt;
    const auto text = resolved.string();
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    return text.substr(prefix.size());
}

} // namespace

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
    auto prefix = std::filesystem::canonical(repoDestination, error).string();
    if (error) throw EnvironmentError(Code::offlineModeError, "Repository not available locally");
    if (prefix.empty() || prefix.back() != '/') prefix += '/';

    const auto files = localFiles(repoDestination);
    if (files.empty()) throw EnvironmentError(Code::offlineModeError, "No files available locally for this repository");

    std::vector<std::filesystem::path> selected;
    if (globs.empty()) {
        selected = files;
    } else {
        for (const auto &file : files) {
            const auto relative = relativeToPrefix(file, prefix);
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
        const auto relative = relativeToPrefix(file, prefix);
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
