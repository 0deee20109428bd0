/*
 * Implements the hub file downloader. It validates the file name, then builds the resolve URL from
 * the endpoint, repository type, id, revision and file name. download compares the local record
 * with the hub's metadata and returns early when they agree. Otherwise it adopts a matching
 * existing file, or takes the partial-file lock, clears older partials and runs transfer. transfer
 * drives a Downloader state stream, forwards progress and turns server refusals into
 * HubClientError.
 */
#include "VentrixCore/Hub/HubFileDownloader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/Downloader.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "VentrixCore/Hub/PartialFileLock.h"
#include "VentrixCore/Hub/RepositoryPath.h"

#include "platform/net/Url.h"

namespace ventrix {

namespace {

// Retry count handed to Downloader for every transfer; retryDelay_ sets the pause between tries.
constexpr int transferRetries = 5;
const std::string incompleteSuffix = ".incomplete";
/// The cache keeps its records and partial files here, inside the repository folder.
const std::string reservedFolder = ".cache/huggingface";

// True only for a non-empty run of ASCII letters, digits, '_' and '-'. A tag containing a dot,
// such as "v1.2", is rejected.
bool isPlainToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    }
    return true;
}

/// A transfer the server refused, as the hub's own error; every other failure stays as it is.
[[noreturn]] void rethrowAsHubError(const std::exception_ptr &failure, const std::string &relativeFilename) {
    try {
        // Only Downloader::Error is translated. 401 and 403 become authorizationRequired, and 404
        // becomes fileNotFound with the base name ("dir/w.bin" gives "w.bin"). Any other nonzero
        // status becomes httpStatusCode, and status 0 rethrows the original error. Other exception
        // types pass through uncaught.
        std::rethrow_exception(failure);
    } catch (const Downloader::Error &error) {
        const int status = error.httpStatus();
        if (status == 401 || status == 403) throw Hub::HubClientError::authorizationRequired();
        if (status == 404) throw Hub::HubClientError::fileNotFound(std::filesystem::path(relativeFilename).filename().string(), 404);
        if (status != 0) throw Hub::HubClientError::httpStatusCode(status);
        throw;
    }
}

} // namespace

HubApi::HubFileDownloader::HubFileDownloader(HubApi hub, Repo repo, std::string revision,
                                             std::filesystem::path repoDestination,
                                             std::filesystem::path repoMetadataDestination, std::string relativeFilename,
                                             std::optional<std::string> hfToken, std::optional<std::string> endpoint,
                                             bool backgroundSession)
    : hub_(std::move(hub)), repo_(std::move(repo)), revision_(std::move(revision)),
      repoDestination_(std::move(repoDestination)), repoMetadataDestination_(std::move(repoMetadataDestination)),
      relativeFilename_(std::move(relativeFilename)), hfToken_(std::move(hfToken)), endpoint_(std::move(endpoint)),
      backgroundSession_(backgroundSession) {
    // Both names are checked before any path is built from them, so a rejected name never reaches
    // the file system.
    RepositoryPath::checkRepositoryId(repo_.id);
    checkRelativeFilename(relativeFilename_);
    destination_ = RepositoryPath::join(repoDestination_, relativeFilename_);
    metadataDestination_ = RepositoryPath::join(repoMetadataDestination_, relativeFilename_ + ".metadata");
}

void HubApi::HubFileDownloader::checkRelativeFilename(const std::string &name) {
    RepositoryPath::checkRelativePath(name);
    // A file named like the metadata folder or one of its parents, or placed inside it, would
    // replace or overwrite the records and partial files of the whole repository.
    const bool reserved = reservedFolder.starts_with(name) && (name.size() == reservedFolder.size() || reservedFolder[name.size()] == '/');
    if (reserved || name.starts_with(reservedFolder + "/")) throw Hub::HubClientError::unsafeName(name);
}

std::string HubApi::HubFileDownloader::source() const {
    std::string base = endpoint_.value_or(defaultEndpoint);
    if (!platform::net::Url::parse(base)) throw Hub::HubClientError::downloadError("The hub endpoint is not a valid URL: " + base);
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base;
    if (repo_.type == RepoType::datasets) url += "/datasets";
    if (repo_.type == RepoType::spaces) url += "/spaces";
    url += "/" + RepositoryPath::encodePath(repo_.id) + "/resolve/" + platform::net::Url::encodePathSegment(revision_) + "/" +
           RepositoryPath::encodePath(relativeFilename_);
    return url;
}

std::filesystem::path HubApi::HubFileDownloader::incompleteDestination(const std::string &etag) const {
    // The tag is part of the name, so a new entity tag on the hub starts a fresh partial file
    // instead of resuming the old one.
    return RepositoryPath::join(repoMetadataDestination_,
                                relativeFilename_ + "." + RepositoryPath::fileNameToken(etag) + incompleteSuffix);
}

bool HubApi::HubFileDownloader::downloaded() const {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(destination_, error));
}

void HubApi::HubFileDownloader::removeStalePartials(const std::filesystem::path &keep) const {
    const std::string stem = std::filesystem::path(relativeFilename_).filename().string() + ".";
    std::error_code error;
    // A listing error ends the loop quietly and leaves the partials in place.
    for (std::filesystem::directory_iterator it(keep.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test guarantees a non-empty tag. For the stem "w.bin.", the name
        // "w.bin.abc.incomplete" yields the tag "abc".
        if (it->path() == keep || name.size() <= stem.size() + incompleteSuffix.size()) continue;
        if (name.rfind(stem, 0) != 0 || !name.ends_with(incompleteSuffix)) continue;
        // Only "<file>.<tag>.incomplete" with a plain tag: another file's name never matches.
        const auto tag = std::string_view(name).substr(stem.size(), name.size() - stem.size() - incompleteSuffix.size());
        if (!isPlainToken(tag)) continue;
        // A download of another version that is running right now keeps its file.
        if (auto lock = PartialFileLock::tryAcquire(it->path())) lock->discard();
    }
}

bool HubApi::HubFileDownloader::adoptExistingFile(const std::optional<LocalDownloadFileMetadata> &local,
                                                  const FileMetadata &remote, std::stop_token stop) const {
    if (!downloaded()) return false;
    // Dereferencing etag, size and commitHash is valid because download calls this only after
    // confirming that all three are present.
    const std::string &etag = *remote.etag;
    std::error_code sizeError;
    const auto sizeOnDisk = std::filesystem::file_size(destination_, sizeError);
    const bool sizeMatches = !sizeError && std::int64_t(sizeOnDisk) == *remote.size;
    const bool current = (local && local->etag == etag && sizeMatches) ||
                         (hub_.matchesHashPattern(etag, hub_.sha256Pattern()) && hub_.computeFileHash(destination_, stop) == etag);
    if (current) hub_.writeDownloadMetadata(*remote.commitHash, etag, metadataDestination_);
    return current;
}

std::filesystem::path HubApi::HubFileDownloader::download(const ProgressHandler &progress, std::stop_token stop) const {
    throwIfCancelled(stop);
    // A folder in the file's place holds other files; it is never replaced by one.
    std::error_code folderError;
    // symlink_status does not follow links, so only a real folder at the destination is refused.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(destination_, folderError))) {
        throw Hub::HubClientError::unsafeName(relativeFilename_);
    }
    const auto local = hub_.readDownloadMetadata(metadataDestination_);
    const auto remote = hub_.getFileMetadata(source(), stop);

    const std::string localCommit = local ? local->commitHash : std::string();
    const std::string remoteCommit = remote.commitHash.value_or("");
    std::error_code sizeError;
    const auto sizeOnDisk = downloaded() ? std::filesystem::file_size(destination_, sizeError) : 0;
    // A record only vouches for a file that still looks like the one it describes.
    const bool looksIntact = !sizeError && (!remote.size || std::int64_t(sizeOnDisk) == *remote.size) &&
                             (!remote.etag || (local && local->etag == *remote.etag));
    // The fast path needs a well-formed remote commit hash equal to the recorded one. It involves
    // no transfer, no hashing and no lock.
    if (hub_.matchesHashPattern(remoteCommit, hub_.commitHashPattern()) && downloaded() && local &&
        localCommit == remoteCommit && looksIntact) {
        return destination_;
    }

    if (!remote.commitHash || !remote.etag || !remote.size || remote.location.empty()) {
        throw EnvironmentError(EnvironmentError::Code::invalidMetadataError, "File metadata must have been retrieved from server");
    }
    if (adoptExistingFile(local, remote, stop)) return destination_;

    const auto incomplete = incompleteDestination(*remote.etag);
    // There is one lock per partial file, so only downloads of the same entity tag take turns,
    // while other versions work on their own partials.
    auto lock = PartialFileLock::acquire(incomplete, stop);
    // Another download of this file held the partial file; it has most likely finished it.
    if (lock.waited() && adoptExistingFile(hub_.readDownloadMetadata(metadataDestination_), remote, stop)) {
        lock.discard();
        return destination_;
    }
    // Runs only with the lock held, and the partial kept for this transfer is skipped by name.
    removeStalePartials(incomplete);
    // The entity tag is passed on as an expected digest only when it has the SHA-256 shape.
    transfer(incomplete, remote, hub_.matchesHashPattern(*remote.etag, hub_.sha256Pattern()), progress, stop);
    // Recorded while the lock is still held, so a download that waited finds file and record together.
    hub_.writeDownloadMetadata(*remote.commitHash, *remote.etag, metadataDestination_);
    return destination_;
}

void HubApi::HubFileDownloader::transfer(const std::filesystem::path &incomplete, const FileMetadata &remote,
                                         bool etagIsDigest, const ProgressHandler &progress, std::stop_token stop) const {
    Downloader downloader(destination_, incomplete, backgroundSession_);
    downloader.setRetryDelay(retryDelay_);
    auto states = downloader.download(source(), hfToken_, std::nullopt, remote.size, transferTimeout_, transferRetries,
                                      etagIsDigest ? remote.etag : std::nullopt);
    // Registered once the stream exists and removed when this function returns, so cancellation
    // reaches only this transfer.
    std::stop_callback onCancel(stop, [&downloader] { downloader.cancel(); });
    while (true) {
        auto state = states->pop();
        if (!state) throw CancellationError(); // the stream ended without an outcome
        if (auto *downloading = std::get_if<Downloader::Downloading>(&*state)) {
            // Progress is optional; with an empty handler, Downloading states are simply drained.
            if (progress) progress(downloading->progress, downloading->speed);
        } else if (auto *failed = std::get_if<Downloader::Failed>(&*state)) {
            // A failure that follows a stop request is reported as cancellation, not as a server
            // or network error.
            if (stop.stop_requested()) throw CancellationError();
            rethrowAsHubError(failed->error, relativeFilename_);
        } else if (std::holds_alternative<Downloader::Completed>(*state)) {
            return;
        }
    }
}

} // namespace ventrix
