#pragma once

#include "VentrixCore/Hub/HubApi.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace ventrix {

/// Brings one repository file into the local cache with the least work that leaves it current:
/// nothing, a rewrite of its metadata record, or a (resumed) download. The listed file name is
/// checked before it becomes a path, and a downloaded file whose entity tag is a SHA-256 digest
/// is verified before it moves into place.
///
/// Several downloads of one file (threads or processes sharing the cache) take turns through a
/// lock on the partial file: one transfers, the others wait and then find the file finished.
class HubApi::HubFileDownloader {
public:
    /// Fraction of the file downloaded and the current speed in bytes per second.
    using ProgressHandler = std::function<void(double fraction, std::optional<double> speed)>;

    /// Throws Hub::HubClientError::unsafeName for a file name that would leave the repository or
    /// land in its metadata folder (checkRelativeFilename).
    HubFileDownloader(HubApi hub, Repo repo, std::string revision, std::filesystem::path repoDestination,
                      std::filesystem::path repoMetadataDestination, std::string relativeFilename,
                      std::optional<std::string> hfToken, std::optional<std::string> endpoint, bool backgroundSession);

    /// Returns the file's place in the cache once it is current there. Throws CancellationError
    /// when `stop` ends it; the record and any earlier file then stay as they were. A refusal of
    /// the transfer by the server arrives as the hub's own error (authorizationRequired,
    /// fileNotFound, httpStatusCode).
    std::filesystem::path download(const ProgressHandler &progress = {}, std::stop_token stop = {}) const;

    /// The file's resolve URL on the hub.
    std::string source() const;
    const std::filesystem::path &destination() const { return destination_; }
    const std::filesystem::path &metadataDestination() const { return metadataDestination_; }
    /// The partial file for a given entity tag (a tag that is not a plain word is hashed into one).
    std::filesystem::path incompleteDestination(const std::string &etag) const;
    /// Something exists at the destination.
    bool downloaded() const;

    /// Throws Hub::HubClientError::unsafeName unless `name` is a relative path that stays inside
    /// the repository and outside the cache's own ".cache/huggingface" folder, where the records
    /// and partial files of every other file live.
    static void checkRelativeFilename(const std::string &name);

    /// Idle timeout of the transfer (10 s) and the pause before a retry (1 s); tests shorten them.
    void setTransferTimeouts(std::chrono::milliseconds idle, std::chrono::milliseconds retryDelay) {
        transferTimeout_ = idle;
        retryDelay_ = retryDelay;
    }

private:
    /// Removes partial files of this file left behind by earlier versions (other entity tags)
    /// that no running download holds.
    void removeStalePartials(const std::filesystem::path &keep) const;
    /// Takes the file already at the destination when it is the hub's version: its record names
    /// the same entity tag and its size matches, or its SHA-256 is the entity tag. Writes the
    /// record and returns true then.
    bool adoptExistingFile(const std::optional<LocalDownloadFileMetadata> &local, const FileMetadata &remote,
                           std::stop_token stop) const;
    /// Runs the transfer into `incomplete` and moves the result to the destination.
    void transfer(const std::filesystem::path &incomplete, const FileMetadata &remote, bool etagIsDigest,
                  const ProgressHandler &progress, std::stop_token stop) const;

    HubApi hub_;
    Repo repo_;
    std::string revision_;
    std::filesystem::path repoDestination_;
    std::filesystem::path repoMetadataDestination_;
    std::string relativeFilename_;
    std::optional<std::string> hfToken_;
    std::optional<std::string> endpoint_;
    bool backgroundSession_;
    std::filesystem::path destination_;
    std::filesystem::path metadataDestination_;
    std::chrono::milliseconds transferTimeout_{10'000};
    std::chrono::milliseconds retryDelay_{1'000};
};

} // namespace ventrix
