#include "VentrixCore/Hub/HubFileDownloader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/Downloader.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "VentrixCore/Hub/RepositoryPath.h"

#include "platform/net/Url.h"

#include <fcntl.h>
#include <unistd.h>

namespace ventrix {

namespace {

constexpr int transferRetries = 5;
const std::string incompleteSuffix = ".incomplete";

bool isPlainToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    }
    return true;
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
    RepositoryPath::checkRepositoryId(repo_.id);
    destination_ = RepositoryPath::join(repoDestination_, relativeFilename_);
    metadataDestination_ = RepositoryPath::join(repoMetadataDestination_, relativeFilename_ + ".metadata");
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
    return RepositoryPath::join(repoMetadataDestination_,
                                relativeFilename_ + "." + RepositoryPath::fileNameToken(etag) + incompleteSuffix);
}

bool HubApi::HubFileDownloader::downloaded() const {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(destination_, error));
}

void HubApi::HubFileDownloader::preparePartialFile(const std::filesystem::path &file) {
    std::filesystem::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Could not create " + file.string());
    ::close(fd);
}

void HubApi::HubFileDownloader::removeStalePartials(const std::filesystem::path &keep) const {
    const std::string stem = std::filesystem::path(relativeFilename_).filename().string() + ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(keep.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->path() == keep || name.size() <= stem.size() + incompleteSuffix.size()) continue;
        if (name.rfind(stem, 0) != 0 || !name.ends_with(incompleteSuffix)) continue;
        // Only "<file>.<tag>.incomplete" with a plain tag: another file's name never matches.
        const auto tag = std::string_view(name).substr(stem.size(), name.size() - stem.size() - incompleteSuffix.size());
        if (!isPlainToken(tag)) continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

std::filesystem::path HubApi::HubFileDownloader::download(const ProgressHandler &progress, std::stop_token stop) const {
    throwIfCancelled(stop);
    const auto local = hub_.readDownloadMetadata(metadataDestination_);
    const auto remote = hub_.getFileMetadata(source(), stop);

    const std::string localCommit = local ? local->commitHash : std::string();
    const std::string remoteCommit = remote.commitHash.value_or("");
    std::error_code sizeError;
    const auto sizeOnDisk = downloaded() ? std::filesystem::file_size(destination_, sizeError) : 0;
    // A record only vouches for a file that still looks like the one it describes.
    const bool looksIntact = !sizeError && (!remote.size || std::int64_t(sizeOnDisk) == *remote.size) &&
                             (!remote.etag || (local && local->etag == *remote.etag));
    if (hub_.matchesHashPattern(remoteCommit, hub_.commitHashPattern()) && downloaded() && local &&
        localCommit == remoteCommit && looksIntact) {
        return destination_;
    }

    if (!remote.commitHash || !remote.etag || !remote.size || remote.location.empty()) {
        throw EnvironmentError(EnvironmentError::Code::invalidMetadataError, "File metadata must have been retrieved from server");
    }
    const std::string &etag = *remote.etag;
    const bool etagIsDigest = hub_.matchesHashPattern(etag, hub_.sha256Pattern());

    if (downloaded()) {
        const bool sizeMatches = !sizeError && std::int64_t(sizeOnDisk) == *remote.size;
        if (local && local->etag == etag && sizeMatches) {
            hub_.writeDownloadMetadata(*remote.commitHash, etag, metadataDestination_);
            return destination_;
        }
        if (etagIsDigest && hub_.computeFileHash(destination_, stop) == etag) {
            hub_.writeDownloadMetadata(*remote.commitHash, etag, metadataDestination_);
            return destination_;
        }
    }

    const auto incomplete = incompleteDestination(etag);
    removeStalePartials(incomplete);
    preparePartialFile(incomplete);

    Downloader downloader(destination_, incomplete, backgroundSession_);
    downloader.setRetryDelay(retryDelay_);
    auto states = downloader.download(source(), hfToken_, std::nullopt, remote.size, transferTimeout_, transferRetries,
                                      etagIsDigest ? std::optional<std::string>(etag) : std::nullopt);
    {
        std::stop_callback onCancel(stop, [&downloader] { downloader.cancel(); });
        bool completed = false;
        while (!completed) {
            auto state = states->pop();
            if (!state) throw CancellationError(); // the stream ended without an outcome
            if (auto *downloading = std::get_if<Downloader::Downloading>(&*state)) {
                if (progress) progress(downloading->progress, downloading->speed);
            } else if (auto *failed = std::get_if<Downloader::Failed>(&*state)) {
                if (stop.stop_requested()) throw CancellationError();
                std::rethrow_exception(failed->error);
            } else if (std::holds_alternative<Downloader::Completed>(*state)) {
                completed = true;
            }
        }
    }
    hub_.writeDownloadMetadata(*remote.commitHash, etag, metadataDestination_);
    return destination_;
}

} // namespace ventrix
