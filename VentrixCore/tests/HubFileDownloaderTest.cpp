/*
 * Tests HubApi::HubFileDownloader against a FakeHub. The fake answers HEAD and GET on the hub's
 * resolve URLs, and files added with a third argument of true are fetched from its separate
 * content server. Each test builds a Cache (a temporary folder, the fake, a client holding a
 * token, and one repository) and asks it for a downloader per file and revision. The tests cover
 * how names become URLs and local paths, how refusals become HubClientError codes, and how the
 * metadata record decides whether a file is adopted, only checked or transferred. They also cover
 * how partial files are resumed or dropped, and what concurrent downloads and a stop request leave
 * in the cache.
 */
#include "VentrixCore/Hub/HubFileDownloader.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/HubClientError.h"

#include "FakeHub.h"
#include "testing/TemporaryDirectory.h"
#include "testing/TestProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ventrix;
using namespace std::chrono_literals;
using hubtest::bytesOf;
using hubtest::FakeHub;
using testsupport::TemporaryDirectory;
using testsupport::TestProcess;

namespace {

// Reads in binary mode so downloaded bytes compare exactly with the content the fake served.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Members are initialised in declaration order, so folder and fake exist before client uses their
// path and endpoint. Moving client above them would hand it an unconstructed folder.
struct Cache {
    TemporaryDirectory folder;
    FakeHub fake;
    HubApi client{folder.path(), std::string("hub-token"), fake.endpoint(), false, false};
    HubApi::Repo repo{"owner/repo", HubApi::RepoType::models};

    // Each downloader gets the client's own repository folder, metadata folder, token and
    // endpoint, so the cache layout matches what the client reads back. The last constructor flag
    // is false here, as it is in every call in this file.
    HubApi::HubFileDownloader downloaderFor(const std::string &name, const std::string &revision = "main") {
        HubApi::HubFileDownloader downloader(client, repo, revision, client.repositoryFolder(repo), client.metadataFolder(repo),
                                             name, client.hfToken(), client.endpoint(), false);
        downloader.setTransferTimeouts(2s, 10ms);
        return downloader;
    }
    std::filesystem::path fileOf(const std::string &name) { return client.repositoryFolder(repo) / name; }
    std::filesystem::path recordOf(const std::string &name) { return client.metadataFolder(repo) / (name + ".metadata"); }
    // Counts GET requests to the resolve endpoint plus every request to the content server. HEAD
    // checks are left out, so an unchanged count means no file body was requested.
    size_t gets() { return fake.resolveRequests("GET").size() + fake.content.requestCount(); }
};

} // namespace

// Each segment is encoded separately. A space in a file name becomes %20 while its slashes stay as
// separators, but the slashes inside a revision become %2F. Dataset and space repositories get a
// type prefix; models get none.
TEST(HubFileDownloader, ResolveUrlsEncodeEachSegment) {
    Cache cache;
    const auto base = cache.fake.endpoint();
    EXPECT_EQ(cache.downloaderFor("sub/dir/model file.bin").source(), base + "/owner/repo/resolve/main/sub/dir/model%20file.bin");
    EXPECT_EQ(cache.downloaderFor("a.json", "refs/pr/1").source(), base + "/owner/repo/resolve/refs%2Fpr%2F1/a.json");
    cache.repo.type = HubApi::RepoType::datasets;
    EXPECT_EQ(cache.downloaderFor("a.json").source(), base + "/datasets/owner/repo/resolve/main/a.json");
    cache.repo.type = HubApi::RepoType::spaces;
    EXPECT_EQ(cache.downloaderFor("a.json").source(), base + "/spaces/owner/repo/resolve/main/a.json");
}

TEST(HubFileDownloader, UnsafeListedNamesNeverBecomePaths) {
    Cache cache;
    // The cache's own folder is no place for a repository file: it holds every record and partial file.
    for (const std::string name : {"../escape.bin", "a/../../escape.bin", "/etc/passwd", "a//b", "./a", "", "a\nb", ".cache",
                                   ".cache/huggingface", ".cache/huggingface/download", ".cache/huggingface/download/a.metadata",
                                   ".cache/huggingface/x.bin"}) {
        try {
            // The constructor itself throws, so an unsafe name fails before any request is made or
            // any path is built.
            cache.downloaderFor(name);
            ADD_FAILURE() << name;
        } catch (const Hub::HubClientError &error) {
            EXPECT_EQ(error.code(), Hub::HubClientErrorCode::unsafeName) << name;
        }
    }
    // These two pass, so the cache's own folder is matched by whole path components, not by a text
    // prefix. ".cache" alone and its "huggingface" subtree are refused, while other entries under
    // ".cache" and a ".cached" folder are allowed.
    EXPECT_NO_THROW(cache.downloaderFor(".cache/notes.txt"));
    EXPECT_NO_THROW(cache.downloaderFor(".cached/huggingface/a.bin"));
}

TEST(HubFileDownloader, AFolderInTheFilesPlaceIsNeverReplaced) {
    Cache cache;
    cache.fake.add("a/b.bin", "inner file");
    cache.fake.add("a", "a file named like the folder");
    // After this download "a" exists as a folder, so the file named "a" has no place to go.
    cache.downloaderFor("a/b.bin").download();
    try {
        cache.downloaderFor("a").download();
        FAIL();
    } catch (const Hub::HubClientError &error) {
        EXPECT_EQ(error.code(), Hub::HubClientErrorCode::unsafeName);
    }
    EXPECT_EQ(readFile(cache.fileOf("a/b.bin")), "inner file");
    // The single request counted is the one for "a/b.bin". The refusal for "a" happens before
    // anything is fetched for it.
    EXPECT_EQ(cache.fake.content.requestCount() + cache.fake.resolveRequests("GET").size(), 1u) << "nothing fetched for it";
}

TEST(HubFileDownloader, RefusedTransfersArriveAsHubErrors) {
    Cache cache;
    std::atomic<int> getStatus{404};
    // The handler runs on the server's thread, hence the atomic status. HEAD always succeeds with
    // a commit, a tag and a length, so each failure comes from the GET transfer and not from the
    // metadata step.
    cache.fake.resolveOverride = [&](const httplib::Request &req, httplib::Response &res) {
        res.set_header("X-Repo-Commit", FakeHub::commit);
        res.set_header("ETag", "\"" + std::string(40, 'a') + "\"");
        if (req.method == "HEAD") {
            res.set_header("Content-Length", "5");
            return;
        }
        res.status = getStatus;
    };
    const struct {
        int status;
        Hub::HubClientErrorCode code;
        std::string text;
    } cases[] = {
        {404, Hub::HubClientErrorCode::fileNotFound, "File not found: model.bin"},
        {403, Hub::HubClientErrorCode::authorizationRequired, "Authentication required. Please provide a valid Hugging Face token."},
        {503, Hub::HubClientErrorCode::httpStatusCode, "HTTP error with status code: 503"},
    };
    for (const auto &c : cases) {
        getStatus = c.status;
        try {
            // Although the file sits under "weights/", the not-found text names only "model.bin".
            cache.downloaderFor("weights/model.bin").download();
            ADD_FAILURE() << c.status;
        } catch (const Hub::HubClientError &error) {
            EXPECT_EQ(error.code(), c.code) << c.status;
            EXPECT_EQ(error.what(), c.text);
        }
    }
}

// Two downloads of one file at once, in two threads and in two processes sharing the cache:
// one transfers while the other waits and then finds the file finished. Neither loses it.
TEST(HubFileDownloader, ConcurrentDownloadsOfOneFileTakeTurns) {
    const auto content = bytesOf(120'000, 8);
    // Each call builds an independent client and downloader on the same cache folder, without a
    // token. Failures are reported through ADD_FAILURE, so the call works the same inside a thread
    // or a child process.
    const auto downloadInto = [&](const std::filesystem::path &base, const std::string &endpoint) {
        HubApi client(base, std::string(), endpoint, false, false);
        const HubApi::Repo repo{"owner/repo", HubApi::RepoType::models};
        HubApi::HubFileDownloader downloader(client, repo, "main", client.repositoryFolder(repo), client.metadataFolder(repo),
                                             "weights/model.bin", std::nullopt, endpoint, false);
        downloader.setTransferTimeouts(5s, 10ms);
        try {
            EXPECT_EQ(readFile(downloader.download()), content);
        } catch (const std::exception &error) {
            ADD_FAILURE() << "a download failed: " << error.what();
        }
    };
    // When this test runs as the child process, it makes one download into the parent's cache
    // using the values the parent passed, then returns.
    if (TestProcess::isChild()) {
        downloadInto(TestProcess::variable("CACHE"), TestProcess::variable("ENDPOINT"));
        return;
    }

    // The same scenario runs twice: first with the second download in a thread, then in a separate
    // process.
    for (const bool inProcesses : {false, true}) {
        Cache cache;
        cache.fake.add("weights/model.bin", content, true);
        cache.fake.slowContent = true; // long enough for the second download to arrive meanwhile
        std::optional<TestProcess> other;
        std::thread otherThread;
        if (inProcesses) {
            other.emplace(std::map<std::string, std::string>{{"CACHE", cache.folder.path().string()},
                                                             {"ENDPOINT", cache.fake.endpoint()}});
        } else {
            otherThread = std::thread([&] { downloadInto(cache.folder.path(), cache.fake.endpoint()); });
        }
        while (cache.fake.content.requestCount() == 0) std::this_thread::sleep_for(5ms);
        downloadInto(cache.folder.path(), cache.fake.endpoint());
        // The process is checked before the thread is joined. The order is harmless because only
        // one of the two is active per round.
        if (other) EXPECT_TRUE(other->succeeded()) << other->output();
        if (otherThread.joinable()) otherThread.join();
        cache.fake.slowContent = false;

        // Two HEADs show that both downloads asked for metadata, but only one body transfer took
        // place. The waiting download found the file finished rather than fetching it again.
        EXPECT_EQ(cache.fake.content.requestCount(), 1u) << "one transfer for both";
        EXPECT_EQ(cache.fake.resolveRequests("HEAD").size(), 2u);
        EXPECT_TRUE(cache.client.readDownloadMetadata(cache.recordOf("weights/model.bin")));
        // Partial files live in the metadata folder next to the records, so after both downloads
        // no ".incomplete" entry may remain there.
        for (const auto &entry : std::filesystem::directory_iterator(cache.client.metadataFolder(cache.repo) / "weights")) {
            EXPECT_FALSE(entry.path().string().ends_with(".incomplete")) << "a partial file was left: " << entry.path();
        }
    }
}

TEST(HubFileDownloader, DownloadsRecordsAndThenOnlyChecks) {
    Cache cache;
    const auto small = bytesOf(3000, 1);
    const auto large = bytesOf(200'000, 2);
    cache.fake.add("config.json", small);
    cache.fake.add("weights/model.bin", large, true);

    // A first download returns the final path and writes a record with the commit from
    // X-Repo-Commit and the file's entity tag.
    EXPECT_EQ(cache.downloaderFor("config.json").download(), cache.fileOf("config.json"));
    EXPECT_EQ(readFile(cache.fileOf("config.json")), small);
    auto record = cache.client.readDownloadMetadata(cache.recordOf("config.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->commitHash, FakeHub::commit);
    EXPECT_EQ(record->etag, cache.fake.files["config.json"].etag);

    std::vector<double> fractions;
    // The progress callback receives a fraction; its second, optional argument is not used here.
    cache.downloaderFor("weights/model.bin").download([&](double fraction, std::optional<double>) { fractions.push_back(fraction); });
    EXPECT_EQ(readFile(cache.fileOf("weights/model.bin")), large);
    EXPECT_FALSE(fractions.empty());
    // The token goes to the hub, not to the content server the hub redirects to.
    ASSERT_EQ(cache.fake.content.requestCount(), 1u);
    EXPECT_FALSE(cache.fake.content.requests()[0].hasHeader("Authorization"));
    EXPECT_EQ(cache.fake.resolveRequests("HEAD").back().header("Authorization"), "Bearer hub-token");

    // Current by commit: one HEAD, no transfer, record untouched.
    const auto recordTime = std::filesystem::last_write_time(cache.recordOf("config.json"));
    // Both files now have current records, so a second download of each must make only its HEAD
    // check. The gets count stays unchanged, and the record's modification time shows it was not
    // rewritten.
    const auto before = cache.gets();
    cache.downloaderFor("config.json").download();
    cache.downloaderFor("weights/model.bin").download();
    EXPECT_EQ(cache.gets(), before);
    EXPECT_EQ(std::filesystem::last_write_time(cache.recordOf("config.json")), recordTime);
}

TEST(HubFileDownloader, IncompleteAnswersFailWithoutTouchingTheCache) {
    Cache cache;
    cache.fake.add("config.json", "{}");
    // Fills the cache first, so the failures below are shown to leave an existing file in place.
    cache.downloaderFor("config.json").download();
    cache.fake.sendCommit = false;
    try {
        cache.downloaderFor("config.json").download();
        FAIL();
    } catch (const HubApi::EnvironmentError &error) {
        // A HEAD reply without a commit is rejected as an EnvironmentError, not a HubClientError.
        EXPECT_STREQ(error.what(), "Invalid metadata: File metadata must have been retrieved from server");
    }
    for (int status : {401, 404, 500}) {
        cache.fake.resolveStatus = status;
        // Setting resolveStatus makes the metadata request fail with that status, and each case
        // throws a HubClientError.
        EXPECT_THROW(cache.downloaderFor("config.json").download(), Hub::HubClientError) << status;
    }
    EXPECT_EQ(readFile(cache.fileOf("config.json")), "{}");
}

TEST(HubFileDownloader, ExistingFilesAreAdoptedOrReplacedByTheirTags) {
    Cache cache;
    const auto large = bytesOf(50'000, 3);
    cache.fake.add("model.bin", large, true);
    cache.fake.add("config.json", "{\"a\":1}");

    // Same entity tag, other commit: only the record changes.
    std::filesystem::create_directories(cache.fileOf("x").parent_path());
    std::ofstream(cache.fileOf("config.json")) << "{\"a\":1}";
    // The record carries a different commit but the current tag. The download rewrites only the
    // commit and transfers nothing, so gets stays at zero.
    cache.client.writeDownloadMetadata(std::string(40, 'f'), cache.fake.files["config.json"].etag, cache.recordOf("config.json"));
    cache.downloaderFor("config.json").download();
    EXPECT_EQ(cache.client.readDownloadMetadata(cache.recordOf("config.json"))->commitHash, FakeHub::commit);
    EXPECT_EQ(cache.gets(), 0u);

    // No record, but the content's SHA-256 is the tag: adopted without a transfer.
    std::ofstream(cache.fileOf("model.bin"), std::ios::binary) << large;
    cache.downloaderFor("model.bin").download();
    EXPECT_EQ(cache.gets(), 0u);
    EXPECT_TRUE(cache.client.readDownloadMetadata(cache.recordOf("model.bin")));

    // A damaged file with an up-to-date record is fetched again.
    std::ofstream(cache.fileOf("model.bin"), std::ios::binary) << "truncated";
    cache.downloaderFor("model.bin").download();
    EXPECT_EQ(readFile(cache.fileOf("model.bin")), large);

    // A file whose tag is not a digest and has no record is fetched again.
    std::filesystem::remove(cache.recordOf("config.json"));
    const auto before = cache.gets();
    cache.downloaderFor("config.json").download();
    EXPECT_EQ(cache.gets(), before + 1);
}

TEST(HubFileDownloader, ResumesItsOwnPartialFileAndDropsOlderOnes) {
    Cache cache;
    const auto large = bytesOf(80'000, 4);
    cache.fake.add("model.bin", large, true);
    const auto downloader = cache.downloaderFor("model.bin");
    // Partial-file paths depend on the entity tag. This one belongs to the current version; the
    // next one belongs to a tag that is not the file's.
    const auto partial = downloader.incompleteDestination(cache.fake.files["model.bin"].etag);
    const auto stale = downloader.incompleteDestination(std::string(64, 'e'));
    // A partial file of another file whose name starts with "model.bin". It must survive, so
    // cleanup matches this file's own name exactly.
    const auto otherFile = cache.client.metadataFolder(cache.repo) / ("model.bin.extra." + std::string(64, 'e') + ".incomplete");
    std::filesystem::create_directories(partial.parent_path());
    std::ofstream(partial, std::ios::binary) << large.substr(0, 30'000);
    std::ofstream(stale) << "old version";
    std::ofstream(otherFile) << "another file's partial";

    downloader.download();
    EXPECT_EQ(readFile(cache.fileOf("model.bin")), large);
    // The current partial held 30000 bytes, so the transfer asks only for the rest.
    EXPECT_EQ(cache.fake.content.requests().at(0).header("Range"), "bytes=30000-");
    // The finished partial is moved or removed and the stale one is dropped, while the other
    // file's partial stays.
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(otherFile));
}

TEST(HubFileDownloader, AStopEndsTheTransferAsCancelledAndKeepsTheOldRecord) {
    Cache cache;
    // A first small version is downloaded and its record kept for comparison.
    cache.fake.add("model.bin", bytesOf(1000, 5), true);
    cache.downloaderFor("model.bin").download();
    const auto oldRecord = cache.client.readDownloadMetadata(cache.recordOf("model.bin"));

    cache.fake.add("model.bin", bytesOf(2'000'000, 6), true); // a new version
    cache.fake.slowContent = true;
    std::stop_source stop;
    std::thread canceller([&] {
        while (cache.fake.content.requestCount() < 2) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    EXPECT_THROW(cache.downloaderFor("model.bin").download({}, stop.get_token()), CancellationError);
    canceller.join();
    cache.fake.slowContent = false;
    // The cancelled transfer replaces neither the file nor its record, so the older version stays
    // usable.
    EXPECT_EQ(readFile(cache.fileOf("model.bin")), bytesOf(1000, 5)) << "the older file stays";
    const auto record = cache.client.readDownloadMetadata(cache.recordOf("model.bin"));
    EXPECT_EQ(record->etag, oldRecord->etag);
}
