/*
 * Tests Downloader against a loopback HTTP server. Each test builds a Fixture, which serves a
 * 100000-byte body at /file and starts with an empty partial file. Tests then add routes that
 * misbehave on purpose: ignoring ranges, dropping connections, stalling, overstating sizes, or
 * never answering. Fixture::run builds a Downloader, starts download, and drains the returned
 * state queue through follow until it reaches a Completed or Failed state. The assertions check
 * the collected states, the recorded requests and their headers, and the files left on disk.
 */
#include "VentrixCore/Hub/Downloader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/HubApi.h"

#include "FakeHub.h"
#include "platform/crypto/Sha256.h"
#include "platform/net/HttpError.h"
#include "testing/LoopbackServer.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace ventrix;
using namespace std::chrono_literals;
using hubtest::bytesOf;
using testsupport::LoopbackServer;
using testsupport::TemporaryDirectory;

namespace {

// Reads in binary mode through the stream buffer, so the comparison with a body holds byte for
// byte.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Collects the states of one transfer up to its outcome.
std::vector<Downloader::DownloadState> follow(const std::shared_ptr<Downloader::StateQueue> &queue) {
    std::vector<Downloader::DownloadState> states;
    // An empty result from pop ends the collection, so the returned list may lack a final state if
    // the queue closes first.
    while (auto state = queue->pop()) {
        states.push_back(*state);
        // Stops at the first terminal state, so the caller does not block on a queue that gets
        // nothing more.
        if (std::holds_alternative<Downloader::Completed>(*state) || std::holds_alternative<Downloader::Failed>(*state)) break;
    }
    return states;
}

// Gives the message of the error held by a final Failed state. It returns "no states" for an empty
// list and "not failed" for any other last state. Only errors derived from std::exception are
// caught here.
std::string describe(const std::vector<Downloader::DownloadState> &states) {
    if (states.empty()) return "no states";
    if (auto *failed = std::get_if<Downloader::Failed>(&states.back())) {
        try {
            std::rethrow_exception(failed->error);
        } catch (const std::exception &error) {
            return error.what();
        }
    }
    return "not failed";
}

// Null unless the last state is Failed. Tests rethrow the result inside try blocks to check the
// error's type and code.
std::exception_ptr failureOf(const std::vector<Downloader::DownloadState> &states) {
    if (states.empty()) return nullptr;
    if (auto *failed = std::get_if<Downloader::Failed>(&states.back())) return failed->error;
    return nullptr;
}

struct Fixture {
    // Declared before destination and partial, which are built from it in declaration order.
    TemporaryDirectory folder;
    LoopbackServer server;
    // The /file handler reads this member through `this` at request time, so a test may replace
    // body before calling run.
    std::string body = bytesOf(100'000);
    // The "out" subfolder is not created here; the tests expect a download to complete into it
    // without creating it first.
    std::filesystem::path destination = folder / "out/model.bin";
    std::filesystem::path partial = folder / "partial.incomplete";

    Fixture() {
        server.get("/file", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, "application/octet-stream");
        });
        // An empty partial file means a resume offset of zero. Tests overwrite it with a prefix of
        // the body to simulate an interrupted transfer.
        std::ofstream(partial, std::ios::binary).flush();
    }
    std::string url() { return server.baseUrl() + "/file"; }
    // The parameters are the expected size, the retry allowance, an optional SHA-256 hex digest,
    // the chunk size, the route, and the idle timeout.
    std::vector<Downloader::DownloadState> run(std::optional<std::int64_t> expected, int retries = 5,
                                               std::optional<std::string> sha = std::nullopt, std::int64_t chunk = 4096,
                                               std::string path = "/file", std::chrono::milliseconds timeout = 2s) {
        Downloader downloader(destination, partial, false, chunk);
        // A short retry delay keeps the retry tests fast.
        downloader.setRetryDelay(10ms);
        // The token "tok" comes back as the "Bearer tok" header checked in the first test.
        return follow(downloader.download(server.baseUrl() + path, std::string("tok"), std::nullopt, expected, timeout,
                                          retries, sha));
    }
};

} // namespace

TEST(Downloader, FreshDownloadReportsStatesAndMovesIntoPlace) {
    Fixture f;
    // With the default chunk size the run yields exactly three states: NotStarted, one Downloading
    // at 0 without a speed, and Completed.
    const auto states = f.run(std::int64_t(f.body.size()), 5, std::nullopt, Downloader::defaultChunkSize);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Downloader::NotStarted>(states[0]));
    EXPECT_EQ(std::get<Downloader::Downloading>(states[1]).progress, 0.0);
    EXPECT_FALSE(std::get<Downloader::Downloading>(states[1]).speed);
    EXPECT_EQ(std::get<Downloader::Completed>(states[2]).url, f.destination);
    EXPECT_EQ(readFile(f.destination), f.body);
    EXPECT_FALSE(std::filesystem::exists(f.partial));
    const auto request = f.server.requests().at(0);
    // A fresh start with an empty partial file sends no Range header.
    EXPECT_FALSE(request.hasHeader("Range"));
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
}

TEST(Downloader, ProgressIsReportedOncePerWrittenChunk) {
    Fixture f;
    // The body is 12288 bytes read in 4096-byte chunks. That gives one report at 0, then
    // 4096/12288 = 1/3, then 2/3, then 1.
    f.body = bytesOf(3 * 4096);
    const auto states = f.run(std::int64_t(f.body.size()));
    std::vector<double> fractions;
    for (const auto &state : states) {
        if (auto *d = std::get_if<Downloader::Downloading>(&state)) fractions.push_back(d->progress);
    }
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3, 1.0}));
    // states[2] is the first report after a written chunk; unlike the initial report, it carries a
    // speed.
    EXPECT_TRUE(std::get<Downloader::Downloading>(states[2]).speed.has_value());
}

TEST(Downloader, ResumesFromThePartialFileWithAByteRange) {
    Fixture f;
    f.body = bytesOf(4 * 1024 * 1024);
    // The partial file holds the first MiB of a 4 MiB body.
    std::ofstream(f.partial, std::ios::binary) << f.body.substr(0, 1024 * 1024);
    // The digest covers the whole body, so the check also covers the prefix taken over from the
    // partial file.
    const auto states = f.run(std::int64_t(f.body.size()), 5, platform::crypto::Sha256::hexDigest(f.body), 1 << 20);
    // The first report is 1048576 / 4194304 = 0.25.
    EXPECT_DOUBLE_EQ(std::get<Downloader::Downloading>(states[1]).progress, 0.25);
    ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back()));
    EXPECT_EQ(f.server.requests().at(0).header("Range"), "bytes=1048576-");
    EXPECT_EQ(readFile(f.destination), f.body);
}

TEST(Downloader, WholeFileAnswersToARangeAreNotAppended) {
    Fixture f;
    // Chunked answers, so that the test server applies no range handling of its own.
    f.server.get("/ignores-range", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink &sink) {
            if (offset >= f.body.size()) {
                sink.done();
                return true;
            }
            return sink.write(f.body.data() + offset, std::min<size_t>(8192, f.body.size() - offset));
        });
    });
    f.server.get("/wrong-range", [&](const httplib::Request &req, httplib::Response &res) {
        // This route answers any Range with a 206 from byte 5, while the partial file holds 30000
        // bytes. The run must still end with exactly the body on disk.
        const size_t start = req.has_header("Range") ? 5 : 0;
        if (start) {
            res.status = 206;
            res.set_header("Content-Range", "bytes 5-99999/100000");
        }
        res.set_chunked_content_provider("application/octet-stream", [&, start](size_t offset, httplib::DataSink &sink) {
            if (start + offset >= f.body.size()) {
                sink.done();
                return true;
            }
            return sink.write(f.body.data() + start + offset, std::min<size_t>(8192, f.body.size() - start - offset));
        });
    });
    for (const std::string path : {"/ignores-range", "/wrong-range"}) {
        // Rewritten on every pass, since a completed run leaves no partial file behind.
        std::ofstream(f.partial, std::ios::binary) << f.body.substr(0, 30'000);
        const auto states = f.run(std::int64_t(f.body.size()), 5, std::nullopt, 4096, path);
        ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back())) << path << describe(states);
        EXPECT_EQ(readFile(f.destination), f.body) << path;
    }
}

TEST(Downloader, LeftoverPartialFilesNeverBlockADownload) {
    Fixture f;
    // Longer than the file: started over instead of asking for a range past the end.
    std::ofstream(f.partial, std::ios::binary) << f.body << "junk";
    auto states = f.run(std::int64_t(f.body.size()));
    ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back()));
    EXPECT_EQ(readFile(f.destination), f.body);
    EXPECT_FALSE(f.server.requests().at(0).hasHeader("Range"));

    // Already whole: verified and moved into place without a request.
    f.server.clearRequests();
    // A partial file equal to the whole body with a matching digest gives zero requests.
    std::ofstream(f.partial, std::ios::binary) << f.body;
    states = f.run(std::int64_t(f.body.size()), 5, platform::crypto::Sha256::hexDigest(f.body));
    ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back()));
    EXPECT_EQ(f.server.requestCount(), 0u);

    // Size unknown and the server says the range cannot be satisfied: fetched again from the start.
    f.server.clearRequests();
    std::ofstream(f.partial, std::ios::binary) << f.body;
    states = f.run(std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back()));
    EXPECT_EQ(readFile(f.destination), f.body);
    ASSERT_EQ(f.server.requestCount(), 2u);
    // The first request asks from byte 100000, the length of the partial file, because no expected
    // size was given.
    EXPECT_EQ(f.server.requests()[0].header("Range"), "bytes=100000-");
    EXPECT_FALSE(f.server.requests()[1].hasHeader("Range"));
}

TEST(Downloader, FailuresLeaveTheDestinationAlone) {
    Fixture f;
    std::filesystem::create_directories(f.destination.parent_path());
    // This earlier content must outlast every failing run below.
    std::ofstream(f.destination) << "previous";

    // "/missing" has no route, so the single request gets an error answer.
    auto states = f.run(std::int64_t(f.body.size()), 5, std::nullopt, 4096, "/missing");
    try {
        std::rethrow_exception(failureOf(states));
    } catch (const Downloader::Error &error) {
        EXPECT_EQ(error.code(), Downloader::DownloadError::unexpectedError);
    }
    // Even with an allowance of 5, the error answer is not retried.
    EXPECT_EQ(f.server.requestCount(), 1u);

    // Expects one byte more than the server sends.
    states = f.run(std::int64_t(f.body.size() + 1));
    EXPECT_THROW(std::rethrow_exception(failureOf(states)), Downloader::Error);

    // A digest that does not match the body.
    states = f.run(std::int64_t(f.body.size()), 5, std::string(64, '0'));
    try {
        std::rethrow_exception(failureOf(states));
    } catch (const HubApi::EnvironmentError &error) {
        EXPECT_EQ(error.code(), HubApi::EnvironmentError::Code::fileIntegrityError);
        EXPECT_STREQ(error.what(), "File integrity check failed: Hash mismatch for model.bin");
    }
    // After a hash mismatch the partial file is emptied, so the next attempt starts from zero.
    EXPECT_EQ(std::filesystem::file_size(f.partial), 0u) << "corrupt bytes are not kept for a resume";
    EXPECT_EQ(readFile(f.destination), "previous");

    std::filesystem::remove(f.partial);
    const auto requestsBefore = f.server.requestCount();
    states = f.run(std::int64_t(f.body.size()));
    // Without a partial file, the run fails with a system_error before it sends any request.
    EXPECT_THROW(std::rethrow_exception(failureOf(states)), std::system_error);
    EXPECT_EQ(f.server.requestCount(), requestsBefore) << "no request without a partial file";
}

TEST(Downloader, BrokenConnectionsAreRetriedFromTheWrittenBytes) {
    Fixture f;
    f.body = bytesOf(10 * 4096);
    std::atomic<int> attempts{0};
    // The first attempt breaks once the server's offset reaches 10240. Pieces are at most 1024
    // bytes each.
    std::atomic<size_t> cutAt{10'240};
    f.server.get("/flaky", [&](const httplib::Request &, httplib::Response &res) {
        // Counts attempts, so only the first answer is cut.
        const int attempt = attempts++;
        // The test server answers ranges itself; `offset` is the position in the whole file.
        res.set_content_provider(f.body.size(), "application/octet-stream",
                                 [&, attempt](size_t offset, size_t length, httplib::DataSink &sink) {
                                     if (attempt == 0 && offset >= cutAt) return false;
                                     return sink.write(f.body.data() + offset, std::min<size_t>(1024, length));
                                 });
    });
    const auto states = f.run(std::int64_t(f.body.size()), 1, platform::crypto::Sha256::hexDigest(f.body), 4096, "/flaky");
    ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back())) << describe(states);
    EXPECT_EQ(readFile(f.destination), f.body);
    auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // 10240 bytes arrived before the cut, but only two whole 4096-byte chunks (8192 bytes) were
    // written. The remaining 2048 bytes are dropped, and the resume starts at 8192.
    EXPECT_EQ(requests[1].header("Range"), "bytes=8192-") << "only whole written chunks count";

    // Without retries (and before any written chunk renews the allowance) the break is final.
    attempts = 0;
    // The cut at 2048 comes before the first 4096-byte chunk is complete.
    cutAt = 2048;
    f.server.clearRequests();
    // Reset, because the previous run completed and moved the partial file away.
    std::ofstream(f.partial, std::ios::binary).flush();
    const auto noRetry = f.run(std::int64_t(f.body.size()), 0, std::nullopt, 4096, "/flaky");
    try {
        std::rethrow_exception(failureOf(noRetry));
    } catch (const platform::net::HttpError &error) {
        EXPECT_EQ(error.code(), platform::net::HttpErrorCode::connectionLost);
    }
    EXPECT_EQ(f.server.requestCount(), 1u);
    // The 2048 received bytes never formed a chunk, so nothing was written.
    EXPECT_EQ(std::filesystem::file_size(f.partial), 0u) << "bytes not yet written are not kept";
}

TEST(Downloader, StallsEndAfterTheIdleTimeout) {
    Fixture f;
    std::atomic<bool> release{false};
    f.server.get("/stall", [&](const httplib::Request &, httplib::Response &res) {
        // Sends 4 bytes, then stalls for up to 3 seconds unless released.
        res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset == 0) return sink.write("abcd", 4);
            for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
            return false;
        });
    });
    const auto start = std::chrono::steady_clock::now();
    // A 200 ms idle timeout must end the stall well before the handler would give up on its own.
    const auto states = f.run(1000, 0, std::nullopt, 4096, "/stall", 200ms);
    // Lets the stalled handler return early instead of sleeping out its 3 seconds.
    release = true;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    try {
        std::rethrow_exception(failureOf(states));
    } catch (const platform::net::HttpError &error) {
        EXPECT_EQ(error.code(), platform::net::HttpErrorCode::timedOut);
    }
}

TEST(Downloader, CancelEndsTheTransferAndKeepsTheWrittenBytes) {
    Fixture f;
    std::atomic<bool> release{false};
    f.server.get("/slow", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(1'000'000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink &sink) {
            // Serves two 4096-byte pieces, then stalls.
            if (offset < 8192) return sink.write(f.body.data() + offset, 4096);
            for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
            return false;
        });
    });
    Downloader downloader(f.destination, f.partial, false, 4096);
    // Replaces the trailing "/file" (5 characters) of the URL with "/slow". The 5 s timeout
    // outlasts the 3 s stall, so only cancel ends the transfer.
    auto queue = downloader.download(f.url().replace(f.url().size() - 5, 5, "/slow"), std::nullopt, std::nullopt,
                                     1'000'000, 5s, 5);
    while (Downloader::partialFileSize(f.partial) < 8192) std::this_thread::sleep_for(5ms);
    // Cancels only once both 4096-byte pieces have reached the partial file.
    downloader.cancel();
    const auto states = follow(queue);
    EXPECT_TRUE(isCancellation(failureOf(states)));
    release = true;
    EXPECT_FALSE(std::filesystem::exists(f.destination));
    // The written 8192 bytes are kept for a later resume.
    EXPECT_EQ(Downloader::partialFileSize(f.partial), 8192);
}

TEST(Downloader, NeverWritesMoreThanTheExpectedSize) {
    Fixture f;
    const std::string big = bytesOf(1 << 20);
    std::atomic<size_t> streamed{0};
    f.server.get("/announces-more", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(big, "application/octet-stream");
    });
    // No length announced: the body itself must be cut off.
    f.server.get("/endless", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink &sink) {
            // The server side stops after 64 MiB. The check below requires the client to stop long
            // before that.
            if (streamed > size_t(64 << 20)) return false;
            streamed += 65536;
            return sink.write(big.data(), 65536);
        });
    });
    f.server.get("/other-total", [&](const httplib::Request &, httplib::Response &res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 1000-99999/500000");
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink &sink) {
            sink.done();
            return true;
        });
    });
    // Each case is a route, a prefix to preload into the partial file, and the exact expected
    // error message.
    const struct {
        std::string path;
        std::string resumeFrom;
        std::string message;
    } cases[] = {
        {"/announces-more", "", "The server announced 1048576 bytes for model.bin, which has 100000 bytes."},
        {"/endless", "", "The server sent more than the 100000 bytes of model.bin."},
        {"/other-total", f.body.substr(0, 1000), "The server announced a total of 500000 bytes for model.bin, which has 100000 bytes."},
    };
    for (const auto &c : cases) {
        std::ofstream(f.partial, std::ios::binary) << c.resumeFrom;
        const auto states = f.run(std::int64_t(f.body.size()), 5, std::nullopt, 4096, c.path);
        EXPECT_EQ(describe(states), c.message) << c.path;
        EXPECT_LE(Downloader::partialFileSize(f.partial), std::int64_t(f.body.size())) << c.path;
        EXPECT_FALSE(std::filesystem::exists(f.destination)) << c.path;
    }
    // 16 MiB is far above the 100000 expected bytes; the client must cut off the endless body well
    // short of that.
    EXPECT_LT(streamed.load(), size_t(16 << 20)) << "the endless body was read far past the file's size";
    // One request per case, so none of the three failures was retried despite the allowance of 5.
    EXPECT_EQ(f.server.requestCount(), 3u) << "a contradicting server is not asked again";
}

TEST(Downloader, AServerThatNeverAnswersIsNotAskedAgain) {
    Fixture f;
    std::atomic<bool> release{false};
    f.server.get("/silent", [&](const httplib::Request &, httplib::Response &res) {
        // Holds back the answer for up to 3 seconds; the 200 ms timeout ends the wait first.
        for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
        res.set_content("late", "text/plain");
    });
    const auto states = f.run(1000, 5, std::nullopt, 4096, "/silent", 200ms);
    release = true;
    ASSERT_TRUE(failureOf(states));
    try {
        std::rethrow_exception(failureOf(states));
    } catch (const platform::net::HttpError &error) {
        EXPECT_EQ(error.code(), platform::net::HttpErrorCode::timedOut);
    }
    // A timeout with no answer at all is not retried.
    EXPECT_EQ(f.server.requestCount(), 1u);

    // A refused connection is final too, whatever the retry allowance.
    Downloader downloader(f.destination, f.partial, false);
    // Nothing listens on port 1 of loopback, so the connection is refused.
    const auto refused = follow(downloader.download("http://127.0.0.1:1/file", std::nullopt, std::nullopt, 1000, 2s, 5));
    ASSERT_TRUE(failureOf(refused));
    try {
        std::rethrow_exception(failureOf(refused));
    } catch (const platform::net::HttpError &error) {
        EXPECT_EQ(error.code(), platform::net::HttpErrorCode::cannotConnect);
    }
}

TEST(Downloader, TheDestinationChangesInOneStepAndAFolderIsNeverReplaced) {
    Fixture f;
    std::filesystem::create_directories(f.destination.parent_path());
    std::ofstream(f.destination) << "previous";
    // Returns 0 if stat fails, because info is zero-initialized.
    const auto inode = [](const std::filesystem::path &path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    };
    const auto partialInode = inode(f.partial);
    auto states = f.run(std::int64_t(f.body.size()));
    ASSERT_TRUE(std::holds_alternative<Downloader::Completed>(states.back())) << describe(states);
    // The destination ends up with the partial file's inode, so the old file was replaced by a
    // rename rather than a copy.
    EXPECT_EQ(inode(f.destination), partialInode) << "renamed over the old file, not copied";
    EXPECT_EQ(readFile(f.destination), f.body);

    // A folder of the file's name holds other files: it stays, and the download fails.
    std::filesystem::remove(f.destination);
    // A non-empty folder now sits at the destination path.
    std::filesystem::create_directories(f.destination / "inner");
    std::ofstream(f.destination / "inner/kept.bin") << "kept";
    std::ofstream(f.partial, std::ios::binary).flush();
    // The partial file was recreated just above, so the run gets far enough to meet the folder.
    states = f.run(std::int64_t(f.body.size()));
    ASSERT_TRUE(failureOf(states)) << "the folder was replaced";
    try {
        std::rethrow_exception(failureOf(states));
    } catch (const Downloader::Error &error) {
        // The folder and its contents stay untouched, as the check below confirms.
        EXPECT_EQ(error.code(), Downloader::DownloadError::invalidDownloadLocation);
        EXPECT_STREQ(error.what(), "Cannot save model.bin: a folder of that name is in the way.");
    }
    EXPECT_EQ(readFile(f.destination / "inner/kept.bin"), "kept");
}
