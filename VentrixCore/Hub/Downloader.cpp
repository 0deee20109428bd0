/*
 * Downloads one URL into a partial file on a worker thread, resuming from the file's length with
 * HTTP Range requests. The result is checked against an optional expected size and SHA-256 digest,
 * then moved to its destination. download() stops any earlier worker, captures the request in a
 * Transfer and starts runTransfer. runTransfer opens the file, primes the digest, verifies the
 * result and may start over once, while streamIntoFile issues requests, retries broken connections
 * and writes the body in chunks. States reach listeners through broadcaster_, and downloadedSize_
 * and expectedSize_ are shared with callers under mutex_.
 */
#include "VentrixCore/Hub/Downloader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/HubApi.h"

#include "platform/crypto/Sha256.h"
#include "platform/net/HttpClient.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ventrix {

using platform::net::HttpClient;
using platform::net::HttpError;
using platform::net::HttpErrorCode;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using Clock = std::chrono::steady_clock;

namespace {

// After a chunk is written mid-stream, the retry budget is reset to this value. A long transfer
// can therefore survive many breaks, as long as each one follows new progress.
constexpr int retryAllowanceAfterProgress = 5;

// errno is read when this is built, so it must be called right after the system call that failed.
std::system_error fileError(const std::string &what) { return std::system_error(errno, std::generic_category(), what); }

// Loops over short writes and retries calls interrupted by a signal; any other error throws with
// the file's name.
void writeAll(int fd, const char *data, size_t size, const std::filesystem::path &file) {
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fileError("Could not write to " + file.string());
        }
        data += n;
        size -= size_t(n);
    }
}

// Empties the file and rewinds it, so the next write lands at byte 0.
void truncateToEmpty(int fd, const std::filesystem::path &file) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) throw fileError("Could not reset " + file.string());
}

/// A decimal count of bytes: digits only, within the signed 64-bit range.
std::optional<std::int64_t> byteCount(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        // A non-digit, a sign, or a value large enough that one more digit could overflow makes
        // the result absent. For example "1024" gives 1024, while "10 " and "-1" give nothing.
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

/// "Content-Range: bytes START-END/TOTAL"; TOTAL may be "*" (unknown).
struct ContentRange {
    std::int64_t start = 0;
    std::optional<std::int64_t> total;
};

std::optional<ContentRange> contentRange(const std::optional<std::string> &header) {
    if (!header || header->rfind("bytes ", 0) != 0) return std::nullopt;
    const std::string_view text(*header);
    const auto dash = text.find('-', 6);
    const auto slash = text.find('/', 6);
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    const auto start = byteCount(text.substr(6, dash - 6));
    if (!start) return std::nullopt;
    ContentRange range{*start, std::nullopt};
    const auto total = text.substr(slash + 1);
    if (total != "*") {
        range.total = byteCount(total);
        if (!range.total) return std::nullopt;
    }
    return range;
}

} // namespace

// The worker owns its own copy of these settings, so it never reads the caller's arguments after
// download() returns.
struct Downloader::Transfer {
    std::string url;
    platform::net::HttpHeaders headers;
    std::chrono::milliseconds timeout{10'000};
    int retryCount = 5;
    std::optional<std::string> expectedSha256;
    std::int64_t resumeOffset = 0;
};

/// What one run of a transfer keeps between attempts: the running digest of the bytes written and
/// whether it already started over from the first byte (it does so at most once).
struct TransferProgress {
    // Present only when a SHA-256 is expected. runTransfer creates it afresh each round and feeds
    // it the bytes already on disk.
    std::optional<platform::crypto::Sha256> hash;
    // Bytes received but not yet written, at most chunkSize_ of them.
    std::vector<char> buffer;
    // Both ways of starting over set this flag, so a run starts over at most once in total.
    bool restartedFromZero = false;
};

// A chunk size of zero or less falls back to defaultChunkSize. Listeners that subscribe before any
// broadcast get NotStarted.
Downloader::Downloader(std::filesystem::path destination, std::filesystem::path incompleteDestination,
                       bool inBackground, std::int64_t chunkSize)
    : destination_(std::move(destination)), incompleteDestination_(std::move(incompleteDestination)),
      inBackground_(inBackground), chunkSize_(chunkSize > 0 ? chunkSize : defaultChunkSize),
      broadcaster_([]() -> std::optional<DownloadState> { return DownloadState(NotStarted{}); }) {}

Downloader::~Downloader() {
    // The worker is moved out under the lock and joined outside it. The worker itself takes
    // mutex_, so joining while holding the lock would deadlock.
    std::jthread worker;
    {
        std::lock_guard lock(mutex_);
        worker = std::move(worker_);
    }
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
}

void Downloader::setDownloadedSize(std::int64_t size) {
    std::lock_guard lock(mutex_);
    downloadedSize_ = size;
}

std::int64_t Downloader::downloadedSize() {
    std::lock_guard lock(mutex_);
    return downloadedSize_;
}

std::optional<std::int64_t> Downloader::expectedSize() {
    std::lock_guard lock(mutex_);
    return expectedSize_;
}

// A missing or unreadable partial file counts as zero bytes, which means a fresh start.
std::int64_t Downloader::partialFileSize(const std::filesystem::path &file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return 0;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : std::int64_t(size);
}

void Downloader::moveIntoPlace(const std::filesystem::path &source, const std::filesystem::path &destination) {
    std::error_code error;
    // symlink_status looks at the destination entry itself, not at what a link there points to.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(destination, error))) {
        throw Error(DownloadError::invalidDownloadLocation,
                    "Cannot save " + destination.filename().string() + ": a folder of that name is in the way.");
    }
    std::filesystem::create_directories(destination.parent_path());
    std::filesystem::rename(source, destination, error);
    // Rename fails across file systems. The data is then copied to a hidden neighbour, for example
    // ".model.bin.moving" for "model.bin", and renamed over the destination.
    if (error == std::errc::cross_device_link) {
        // The copy goes beside the destination first, so the destination still changes in one step.
        const auto staging = destination.parent_path() / ("." + destination.filename().string() + ".moving");
        std::filesystem::copy_file(source, staging, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(staging, destination);
        std::filesystem::remove(source);
    } else if (error) {
        throw std::filesystem::filesystem_error("Could not move the download into place", source, destination, error);
    }
}

std::shared_ptr<Downloader::StateQueue> Downloader::download(const std::string &url,
                                                             const std::optional<std::string> &authToken,
                                                             const std::optional<std::map<std::string, std::string>> &headers,
                                                             std::optional<std::int64_t> expectedSize,
                                                             std::chrono::milliseconds timeout, int retryCount,
                                                             std::optional<std::string> expectedSha256) {
    // Only one transfer runs at a time. The earlier worker is stopped and joined before the new
    // one is set up, outside the lock for the same reason as in the destructor.
    std::jthread previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(worker_);
        expectedSize_ = expectedSize;
    }
    if (previous.joinable()) {
        previous.request_stop();
        previous.join();
    }

    Transfer transfer;
    transfer.url = url;
    if (headers) {
        for (const auto &[name, value] : *headers) transfer.headers.set(name, value);
    }
    // An empty token adds no Authorization header.
    if (authToken && !authToken->empty()) transfer.headers.set("Authorization", "Bearer " + *authToken);
    transfer.timeout = timeout;
    transfer.retryCount = retryCount;
    transfer.expectedSha256 = std::move(expectedSha256);
    // The resume point is the partial file's size at this moment; the worker seeks there and asks
    // for the rest from it.
    transfer.resumeOffset = partialFileSize(incompleteDestination_);

    // Subscribing before the transfer starts means the caller sees every state of it.
    auto queue = broadcaster_.subscribe();
    std::lock_guard lock(mutex_);
    worker_ = std::jthread([this, transfer = std::move(transfer)](std::stop_token stop) { runTransfer(transfer, stop); });
    return queue;
}

// The stop request reaches the worker at its next check. The Failed state is broadcast at once, so
// listeners may see it before the worker has stopped.
void Downloader::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (worker_.joinable()) worker_.request_stop();
    }
    broadcaster_.broadcast(Failed{std::make_exception_ptr(CancellationError())});
}

void Downloader::runTransfer(const Transfer &transfer, std::stop_token stop) {
    const auto expected = expectedSize();
    std::int64_t offset = transfer.resumeOffset;
    setDownloadedSize(offset);
    // The first report starts from the share already on disk; for example, 500 of 1000 expected
    // bytes gives 0.5.
    if (offset > 0 && expected && *expected >= 1) {
        broadcaster_.broadcast(Downloading{double(offset) / double(*expected), std::nullopt});
    } else {
        broadcaster_.broadcast(Downloading{0, std::nullopt});
    }

    // There is no O_CREAT, so the partial file must already exist; if it does not, the run fails
    // right here.
    const int fd = ::open(incompleteDestination_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        broadcaster_.broadcast(Failed{std::make_exception_ptr(fileError("Could not open " + incompleteDestination_.string()))});
        return;
    }
    TransferProgress progress;
    progress.buffer.reserve(size_t(chunkSize_));
    try {
        // Each round checks the finished file. Only a first round that resumed from existing bytes
        // may be followed by one more.
        for (int round = 0;; ++round) {
            const bool resumed = offset > 0;
            // A partial file longer than the whole file can only be a leftover; it would draw a
            // "range not satisfiable" answer forever.
            if (expected && offset > *expected) {
                truncateToEmpty(fd, incompleteDestination_);
                offset = 0;
            }
            // The digest must cover the whole file, so the bytes already present are hashed again
            // in 1 MiB reads. A read that ends early throws.
            if (transfer.expectedSha256) {
                progress.hash.emplace();
                std::vector<char> chunk(1 << 20);
                for (std::int64_t at = 0; at < offset;) {
                    const auto n = ::pread(fd, chunk.data(), size_t(std::min<std::int64_t>(offset - at, std::int64_t(chunk.size()))), at);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) throw fileError("Could not read " + incompleteDestination_.string());
                    progress.hash->update(chunk.data(), size_t(n));
                    at += n;
                }
            }
            // Writes go at the current position, so it must match the resume offset.
            if (::lseek(fd, offset, SEEK_SET) != offset) throw fileError("Could not seek in " + incompleteDestination_.string());
            setDownloadedSize(offset);

            // A partial file that already holds every expected byte needs no request.
            const bool alreadyWhole = expected && offset == *expected && offset > 0;
            if (!alreadyWhole) streamIntoFile(transfer, fd, progress, stop);
            // A stop that arrived during the stream ends the run here as cancelled.
            throwIfCancelled(stop);

            // The size check uses the file's real length rather than the counters.
            const auto length = ::lseek(fd, 0, SEEK_END);
            if (length < 0) throw fileError("Could not read the size of " + incompleteDestination_.string());
            std::optional<std::string> problem;
            // The size is checked before the digest. progress.hash exists here whenever a digest
            // is expected, because this round created it.
            if (expected && length != *expected) {
                problem = "The download of " + destination_.filename().string() + " has " + std::to_string(length) +
                          " bytes instead of " + std::to_string(*expected) + ".";
            } else if (transfer.expectedSha256 && platform::crypto::Sha256::hex(progress.hash->finish()) != *transfer.expectedSha256) {
                problem = "Hash mismatch for " + destination_.filename().string();
            }
            if (!problem) break;
            // The bytes cannot become the file; resuming from them would fail the same way again.
            if (!expected || length > *expected || transfer.expectedSha256) truncateToEmpty(fd, incompleteDestination_);
            // Example: 1000 bytes expected, resumed from 400, and only 900 arrive with no digest
            // set. The file is kept, offset becomes 900, and round 1 asks for the rest. With a
            // digest, the file is emptied and round 1 starts from 0.
            if (resumed && round == 0 && !progress.restartedFromZero) {
                offset = partialFileSize(incompleteDestination_);
                progress.restartedFromZero = true;
                continue;
            }
            // The problem's text decides the error type: a digest mismatch is an integrity error,
            // and a wrong size is an unexpected one.
            if (problem->rfind("Hash mismatch", 0) == 0) {
                throw HubApi::EnvironmentError(HubApi::EnvironmentError::Code::fileIntegrityError, *problem);
            }
            throw Error(DownloadError::unexpectedError, *problem);
        }
        // A failed close counts as a failed write, and the file is not moved.
        if (::close(fd) != 0) {
            broadcaster_.broadcast(Failed{std::make_exception_ptr(fileError("Could not write " + incompleteDestination_.string()))});
            return;
        }
    } catch (...) {
        ::close(fd);
        auto error = std::current_exception();
        // Any error after a stop request is reported as a cancellation, since stopping can itself
        // make calls fail.
        if (stop.stop_requested()) error = std::make_exception_ptr(CancellationError());
        broadcaster_.broadcast(Failed{error});
        return;
    }
    try {
        // Only a closed, verified partial file is moved into place.
        moveIntoPlace(incompleteDestination_, destination_);
    } catch (...) {
        broadcaster_.broadcast(Failed{std::current_exception()});
        return;
    }
    broadcaster_.broadcast(Completed{destination_});
}

void Downloader::streamIntoFile(const Transfer &transfer, int fd, TransferProgress &progress, std::stop_token stop) {
    // One client is shared by every downloader and every transfer.
    static const HttpClient client;
    int retriesLeft = transfer.retryCount;
    while (true) {
        throwIfCancelled(stop);
        // Each request starts where the written bytes end. flush advances this count, so a retry
        // after a break resumes after the last written chunk.
        const std::int64_t offset = downloadedSize();
        HttpRequest request;
        request.method = "GET";
        request.url = transfer.url;
        request.headers = transfer.headers;
        request.idleTimeout = transfer.timeout;
        if (offset > 0) request.headers.set("Range", "bytes=" + std::to_string(offset) + "-");

        progress.buffer.clear();
        auto reportTime = Clock::now();
        // localCount follows this request's written bytes from the resume point; baseline is the
        // count at the last progress report.
        std::int64_t localCount = offset;
        std::int64_t baseline = offset;
        bool startOver = false;
        bool answered = false; // a failure before the server answered is not retried
        const auto expected = expectedSize();
        const auto fileName = destination_.filename().string();
        const auto contradicts = [&](const std::string &announcement) {
            return Error(DownloadError::unexpectedError, "The server announced " + announcement + " for " + fileName +
                                                             ", which has " + std::to_string(*expected) + " bytes.");
        };

        // Writes and hashes the buffer, then advances the shared size. Inside the stream it also
        // restores the retry budget and, when a size is expected, reports the fraction and the
        // speed since the last report. For example, 2,000,000 bytes in 0.5 s gives 4,000,000 bytes
        // per second.
        const auto flush = [&](bool inLoop) {
            if (progress.buffer.empty()) return;
            writeAll(fd, progress.buffer.data(), progress.buffer.size(), incompleteDestination_);
            if (progress.hash) progress.hash->update(progress.buffer.data(), progress.buffer.size());
            const auto written = std::int64_t(progress.buffer.size());
            progress.buffer.clear();
            {
                std::lock_guard lock(mutex_);
                downloadedSize_ += written;
            }
            localCount += written;
            if (!inLoop) return;
            retriesLeft = retryAllowanceAfterProgress;
            if (!expected) return;
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - reportTime).count();
            std::optional<double> speed;
            if (elapsed > 0) speed = double(localCount - baseline) / elapsed;
            reportTime = now;
            broadcaster_.broadcast(Downloading{*expected == 0 ? 0.0 : double(localCount) / double(*expected), speed});
            baseline = localCount;
        };

        // Returning false marks an answer whose body is not wanted; a throw ends the request.
        const auto onHead = [&](const HttpResponse &head) {
            answered = true;
            // A length that cannot be the file's is refused before a byte is written.
            const auto announced = byteCount(head.headers.find("Content-Length").value_or(""));
            // Content-Length is compared with the whole expected size only on a 200 answer;
            // resumed 206 answers are checked through their range below.
            if (expected && head.status == 200 && announced && *announced != *expected) {
                throw contradicts(std::to_string(*announced) + " bytes");
            }
            if (offset > 0) {
                if (head.status == 206) {
                    const auto range = contentRange(head.headers.find("Content-Range"));
                    if (expected && range && range->total && *range->total != *expected) {
                        throw contradicts("a total of " + std::to_string(*range->total) + " bytes");
                    }
                    // Example: expected 1000 and offset 400; an announced 600 fits, but an
                    // announced 500 would leave the file short and is refused.
                    if (expected && range && announced && range->start == offset && offset + *announced != *expected) {
                        throw contradicts(std::to_string(*announced) + " bytes from byte " + std::to_string(offset));
                    }
                    if (range && range->start == offset) return true;
                    startOver = true; // a range we did not ask for
                    return false;
                }
                if (head.status == 200) {
                    // The server sent the whole file instead of the rest: take it from its first byte.
                    truncateToEmpty(fd, incompleteDestination_);
                    // The digest and counters go back to zero along with the file.
                    if (progress.hash) progress.hash.emplace();
                    setDownloadedSize(0);
                    localCount = baseline = 0;
                    return true;
                }
                if (head.status == 416) {
                    startOver = true; // the partial file is complete or too long for this file
                    return false;
                }
            }
            // Any other unsuccessful status ends the transfer with that status attached.
            if (!head.isSuccess()) {
                throw Error(DownloadError::unexpectedError,
                            "The server answered the download of " + fileName + " with HTTP status " +
                                std::to_string(head.status) + ".",
                            head.status);
            }
            return true;
        };

        const auto onData = [&](std::string_view bytes) {
            // Never more than the file can hold: a server that keeps sending is cut off at once.
            if (expected && localCount + std::int64_t(progress.buffer.size() + bytes.size()) > *expected) {
                // Example: 1000 expected, 900 written, 50 buffered and 60 new gives 1010, so the
                // file is emptied and the transfer fails.
                truncateToEmpty(fd, incompleteDestination_);
                setDownloadedSize(0);
                throw Error(DownloadError::unexpectedError, "The server sent more than the " + std::to_string(*expected) +
                                                                " bytes of " + fileName + ".");
            }
            // Bytes fill the buffer up to chunkSize_, and each full buffer is flushed, so a large
            // delivery is written in chunk-sized pieces.
            while (!bytes.empty()) {
                const size_t room = size_t(chunkSize_) - progress.buffer.size();
                const size_t take = std::min(room, bytes.size());
                progress.buffer.insert(progress.buffer.end(), bytes.data(), bytes.data() + take);
                bytes.remove_prefix(take);
                if (progress.buffer.size() >= size_t(chunkSize_)) flush(true);
            }
        };

        try {
            client.stream(request, onHead, onData, stop);
        } catch (const HttpError &error) {
            // A cancellation reported by the client becomes CancellationError.
            if (error.code() == HttpErrorCode::cancelled) throw CancellationError();
            // Only a connection that broke while the answer came is worth another one; a server
            // that refuses, closes or never answers would do the same again.
            if (!answered || !error.isTransportError() || retriesLeft <= 0) throw;
            // Bytes not yet written are dropped; the next request resumes after the written ones.
            sleepUnlessCancelled(retryDelay_, stop);
            --retriesLeft;
            continue;
        }
        // A second start-over in the same run fails. The first one empties the file, resets the
        // digest and counters, and retries without a Range header.
        if (startOver) {
            if (progress.restartedFromZero) {
                throw Error(DownloadError::unexpectedError,
                            "The server cannot resume the download of " + destination_.filename().string() + ".");
            }
            progress.restartedFromZero = true;
            truncateToEmpty(fd, incompleteDestination_);
            if (progress.hash) progress.hash.emplace();
            setDownloadedSize(0);
            continue;
        }
        // The rest of the buffer is written, with no progress report and no reset of the retry
        // budget.
        flush(false);
        return;
    }
}

} // namespace ventrix
