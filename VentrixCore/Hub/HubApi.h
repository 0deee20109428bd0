#pragma once

#include "platform/net/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

class Config;
class Progress;

/// Client of the model hub: where the local cache lies, which token is sent, which endpoint is
/// addressed and whether work comes from the cache alone. A plain value; copies share only their
/// network monitor. Every operation blocks its caller; long ones take a stop token.
///
/// The token is sent only to https endpoints (plain http only to loopback hosts, for tests) and
/// never follows a redirect to another origin; it never appears in logs or error texts.
class HubApi {
public:
    enum class RepoType { models, datasets, spaces };

    /// One repository: its id in owner/name form and its kind.
    struct Repo {
        std::string id;
        RepoType type = RepoType::models;
        bool operator==(const Repo &) const = default;
    };

    /// Problems of the local cache; `what()` is the case's prefix followed by the message.
    class EnvironmentError : public std::exception {
    public:
        enum class Code { invalidMetadataError, offlineModeError, fileIntegrityError, fileWriteError };
        EnvironmentError(Code code, std::string message);
        Code code() const { return code_; }
        const std::string &message() const { return message_; }
        const char *what() const noexcept override { return description_.c_str(); }

    private:
        Code code_;
        std::string message_;
        std::string description_;
    };

    /// What a HEAD request tells about one repository file.
    struct FileMetadata {
        std::optional<std::string> commitHash;
        std::optional<std::string> etag;
        std::string location;
        std::optional<std::int64_t> size;
    };

    struct Sibling {
        std::string rfilename;
    };
    struct SiblingsResponse {
        std::vector<Sibling> siblings;
    };

    /// One parsed record of the cache's metadata folder.
    struct LocalDownloadFileMetadata {
        std::string commitHash;
        std::string etag;
        std::string filename;
        std::chrono::system_clock::time_point timestamp;
    };

    class NetworkStateActor;
    class NetworkMonitor;
    class HubFileDownloader;

    /// Receives the snapshot's overall progress (one unit per file) on the snapshot's thread.
    using ProgressHandler = std::function<void(const Progress &)>;

    /// The public hub used when neither an argument nor HF_ENDPOINT names one.
    static constexpr const char *defaultEndpoint = "https://huggingface.co";

    explicit HubApi(std::optional<std::filesystem::path> downloadBase = std::nullopt,
                    std::optional<std::string> hfToken = std::nullopt,
                    std::optional<std::string> endpoint = std::nullopt, bool useBackgroundSession = false,
                    std::optional<bool> useOfflineMode = std::nullopt);

    const std::filesystem::path &downloadBase() const { return downloadBase_; }
    const std::optional<std::string> &hfToken() const { return hfToken_; }
    const std::string &endpoint() const { return endpoint_; }
    bool useBackgroundSession() const { return useBackgroundSession_; }
    const std::optional<bool> &useOfflineMode() const { return useOfflineMode_; }
    const std::string &sha256Pattern() const { return sha256Pattern_; }
    const std::string &commitHashPattern() const { return commitHashPattern_; }
    const std::shared_ptr<NetworkMonitor> &networkMonitor() const { return networkMonitor_; }

    /// Raw texts used in hub paths and cache folders.
    static std::string rawValue(RepoType type);
    static std::optional<RepoType> repoType(std::string_view rawValue);
    /// downloadBase/type/owner/name (the id is checked first).
    std::filesystem::path repositoryFolder(const Repo &repo) const;
    /// The repository's hidden metadata folder: repositoryFolder/.cache/huggingface/download.
    std::filesystem::path metadataFolder(const Repo &repo) const;

    // Requests.
    /// A GET whose body, when `maxBodySize` is given, may not be longer (downloadError then).
    platform::net::HttpResponse authorizedGet(const std::string &url, std::stop_token stop = {},
                                              std::optional<std::size_t> maxBodySize = std::nullopt) const;
    platform::net::HttpResponse authorizedHead(const std::string &url, std::stop_token stop = {}) const;
    /// A commit or entity tag that a metadata record could not keep as it is (see
    /// isStorableInRecord) comes back absent, as if the hub had not sent it.
    FileMetadata getFileMetadata(const std::string &url, std::stop_token stop = {}) const;
    /// The listing's reply may be at most `maxListingSize` bytes; a reply that does not decode is
    /// Hub::HubClientError::parse.
    std::vector<std::string> getFilenames(const Repo &repo, const std::string &revision,
                                          const std::vector<std::string> &globs, std::stop_token stop = {}) const;
    Config loadConfiguration(const std::filesystem::path &file) const;
    static std::string normalizeEtag(std::string etag);
    /// Parses JSON after doubling each byte-order mark that directly follows a quote, so that a
    /// string value beginning with one keeps it.
    static nlohmann::json parseJSONKeepingStringBOMs(std::string_view bytes);
    /// The endpoint joined with URL path segments (each already encoded).
    std::string endpointUrl(const std::string &encodedPath) const;

    /// The largest listing reply read: room for hundreds of thousands of file names.
    static constexpr std::size_t maxListingSize = 32 * 1024 * 1024;

    // Local cache records.
    /// True when `text` reads back from a metadata record exactly as written: valid UTF-8 with no
    /// control character, no line separator and no white space at either end.
    static bool isStorableInRecord(std::string_view text);
    std::optional<LocalDownloadFileMetadata> readDownloadMetadata(const std::filesystem::path &metadataFile) const;
    void writeDownloadMetadata(const std::string &commitHash, const std::string &etag,
                               const std::filesystem::path &metadataFile) const;
    /// Streamed SHA-256 of a file, 64 lower-case hexadecimal digits.
    std::string computeFileHash(const std::filesystem::path &file, std::stop_token stop = {}) const;
    bool matchesHashPattern(const std::string &text, const std::string &pattern) const;
    /// Paths (relative, with "/") of the regular, non-hidden files in the repository's local
    /// folder that lie inside it once links are resolved: what an offline snapshot can vouch for.
    /// Empty when the folder does not exist.
    std::vector<std::string> localFilenames(const Repo &repo) const;

    /// Mirrors the repository (or the files the glob patterns select) into the cache, or verifies
    /// the cache offline, and returns the repository folder. Online, a listing the cache could not
    /// hold (a name in the metadata folder, a file named like another file's folder) is refused
    /// before anything is fetched; offline, a selected file whose download never finished fails
    /// the check, since the cache then holds neither version whole.
    std::filesystem::path snapshot(const Repo &repo, const std::string &revision = "main",
                                   const std::vector<std::string> &globs = {}, const ProgressHandler &progress = {},
                                   std::stop_token stop = {}) const;

    /// Whether the next snapshot takes the offline road: the client's own choice when it made one,
    /// otherwise the shared network monitor's verdict.
    bool shouldUseOfflineMode() const;

    /// Writes one line to the hub client's system-log handle at error level.
    static void logError(const std::string &line);

private:
    std::filesystem::path snapshotOffline(const Repo &repo, const std::vector<std::string> &globs) const;
    std::filesystem::path snapshotOnline(const Repo &repo, const std::string &revision,
                                         const std::vector<std::string> &globs, const ProgressHandler &progress,
                                         std::stop_token stop) const;
    void authorize(platform::net::HttpHeaders &headers, const std::string &url) const;

    std::filesystem::path downloadBase_;
    std::optional<std::string> hfToken_;
    std::string endpoint_;
    bool useBackgroundSession_ = false;
    std::optional<bool> useOfflineMode_;
    std::shared_ptr<NetworkMonitor> networkMonitor_;
    std::string sha256Pattern_;
    std::string commitHashPattern_;
};

void to_json(nlohmann::json &json, const HubApi::Repo &repo);
void from_json(const nlohmann::json &json, HubApi::Repo &repo);
void to_json(nlohmann::json &json, const HubApi::RepoType &type);
void from_json(const nlohmann::json &json, HubApi::RepoType &type);
void from_json(const nlohmann::json &json, HubApi::Sibling &sibling);
void to_json(nlohmann::json &json, const HubApi::Sibling &sibling);
void from_json(const nlohmann::json &json, HubApi::SiblingsResponse &response);
void to_json(nlohmann::json &json, const HubApi::SiblingsResponse &response);

} // namespace ventrix

template <>
struct std::hash<ventrix::HubApi::Repo> {
    size_t operator()(const ventrix::HubApi::Repo &repo) const noexcept;
};
