#pragma once

#include "VentrixCore/Hub/Broadcaster.h"

#include "platform/net/HttpHeaders.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

namespace ventrix {

/// Brings one file from a URL into a partial ("incomplete") file and, when it is whole, moves it
/// to its destination. Resumes from the bytes already in the partial file with a byte range,
/// retries connections that break while the answer arrives (never a server that refuses, closes
/// or does not answer), reports progress and speed, checks the final length (and, when given,
/// the SHA-256) before the file moves into place. With an expected size, an answer that announces
/// another length is refused and one that sends more is cut off at once.
///
/// Memory stays flat: the body goes through one write buffer of `chunkSize` bytes.
class Downloader {
public:
    struct Downloading {
        double progress = 0; ///< fraction of the expected size (0 when unknown)
        std::optional<double> speed; ///< bytes per second since the previous report
    };
    struct Completed {
        std::filesystem::path url;
    };
    struct Failed {
        std::exception_ptr error;
    };
    struct NotStarted {};
    using DownloadState = std::variant<Downloading, Completed, Failed, NotStarted>;
    using StateQueue = BlockingQueue<DownloadState>;

    enum class DownloadError { invalidDownloadLocation, unexpectedError, tempFileNotFound };
    class Error : public std::exception {
    public:
        Error(DownloadError code, std::string message, int httpStatus = 0)
            : code_(code), message_(std::move(message)), httpStatus_(httpStatus) {}
        DownloadError code() const { return code_; }
        /// The HTTP status the server refused the transfer with; 0 for every other failure.
        int httpStatus() const { return httpStatus_; }
        const char *what() const noexcept override { return message_.c_str(); }

    private:
        DownloadError code_;
        std::string message_;
        int httpStatus_;
    };

    static constexpr std::int64_t defaultChunkSize = 10 * 1024 * 1024;

    /// `inBackground` is kept for callers that ask for background transfers; on this system every
    /// transfer runs in the process, on a thread of the downloader's own.
    Downloader(std::filesystem::path destination, std::filesystem::path incompleteDestination, bool inBackground,
               std::int64_t chunkSize = defaultChunkSize);
    ~Downloader(); ///< stops a running transfer and waits for its thread
    Downloader(const Downloader &) = delete;
    Downloader &operator=(const Downloader &) = delete;

    /// Starts the transfer (stopping an earlier one) and returns a queue of its states, which
    /// ends with `Completed` or `Failed`. The partial file must exist (possibly empty).
    /// `expectedSha256`, when given, must match the whole file before it moves into place.
    std::shared_ptr<StateQueue> download(const std::string &url, const std::optional<std::string> &authToken,
                                         const std::optional<std::map<std::string, std::string>> &headers,
                                         std::optional<std::int64_t> expectedSize, std::chrono::milliseconds timeout,
                                         int retryCount, std::optional<std::string> expectedSha256 = std::nullopt);

    /// Stops the transfer; a `Failed` state carrying CancellationError is broadcast at once.
    void cancel();

    /// A new subscription to the states.
    std::shared_ptr<StateQueue> subscribe() { return broadcaster_.subscribe(); }

    /// The pause before a broken transfer is retried (one second unless a test shortens it).
    void setRetryDelay(std::chrono::milliseconds delay) { retryDelay_ = delay; }

    const std::filesystem::path &destination() const { return destination_; }
    const std::filesystem::path &incompleteDestination() const { return incompleteDestination_; }
    bool inBackground() const { return inBackground_; }

    /// 0 when no file exists or its size cannot be read.
    static std::int64_t partialFileSize(const std::filesystem::path &file);
    /// Puts `source` at `destination` with one rename, creating the parent folders: a file
    /// already there is replaced in the same step, so readers see the old file or the new one and
    /// never nothing. A folder at `destination` is never replaced (it holds other files):
    /// Error::invalidDownloadLocation. Across file systems the file is first copied beside the
    /// destination and then renamed.
    static void moveIntoPlace(const std::filesystem::path &source, const std::filesystem::path &destination);

private:
    struct Transfer;
    void runTransfer(const Transfer &transfer, std::stop_token stop);
    void streamIntoFile(const Transfer &transfer, int fd, struct TransferProgress &progress, std::stop_token stop);

    std::filesystem::path destination_;
    std::filesystem::path incompleteDestination_;
    bool inBackground_;
    std::int64_t chunkSize_;
    std::chrono::milliseconds retryDelay_{1000};
    Broadcaster<DownloadState> broadcaster_;

    std::mutex mutex_; ///< guards the resume state below and the worker handle
    std::optional<std::int64_t> expectedSize_;
    std::int64_t downloadedSize_ = 0;
    std::jthread worker_;

    void setDownloadedSize(std::int64_t size);
    std::int64_t downloadedSize();
    std::optional<std::int64_t> expectedSize();
};

} // namespace ventrix
