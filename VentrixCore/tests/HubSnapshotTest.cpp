/*
 * Exercises HubApi::snapshot against a locally served FakeHub and against hand-prepared cache
 * folders. It checks which files are mirrored, how progress is reported, and how a failing file,
 * an unsafe listing or a stop request ends a snapshot. It also checks how offline mode verifies
 * the cache from the per-file metadata records under .cache/huggingface/download. Each test uses
 * its own TemporaryDirectory as the download base, so the repository always lands at
 * models/owner/repo beneath it. One test runs the binary again as a child through TestProcess with
 * no network, handing it the cache and endpoint as variables. The last two tests cover the
 * HubApiWrapper facade.
 */
#include "VentrixCore/Hub/HubApi.h"
#include "VentrixCore/Hub/HubApiWrapper.h"
#include "VentrixCore/Hub/HubClientError.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Progress.h"

#include "FakeHub.h"
#include "platform/crypto/Sha256.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"
#include "testing/TestProcess.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ventrix;
using namespace std::chrono_literals;
using hubtest::bytesOf;
using hubtest::FakeHub;
using testsupport::TemporaryDirectory;
using testsupport::TestProcess;

namespace {

// Every snapshot in this file targets this one model repository, so its files land under
// models/owner/repo of whichever base the client was given.
const HubApi::Repo repo{"owner/repo", HubApi::RepoType::models};

// Turns a snapshot's outcome into one comparable string: the message of whatever std::exception it
// throws, or "no error" when it returns. Any std::exception is caught, not only hub errors.
std::string offlineErrorOf(const HubApi &client, const std::vector<std::string> &globs) {
    try {
        client.snapshot(repo, "main", globs);
    } catch (const std::exception &error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(HubSnapshot, OnlineMirrorsTheSelectedFilesWithProgress) {
    TemporaryDirectory folder;
    FakeHub fake;
    fake.add("config.json", "{}");
    fake.add("tokenizer.json", "{\"model\":{}}");
    fake.add("weights/model.bin", bytesOf(300'000), true);
    fake.add("README.md", "read me");
    HubApi client(folder.path(), std::string(), fake.endpoint(), false, false);

    std::vector<std::pair<std::int64_t, double>> reports;
    const Progress *seen = nullptr;
    // Only files matching a glob are selected: the two JSON files and weights/model.bin, three in
    // all, which is why the last report counts 3 units. README.md matches neither pattern.
    const auto result = client.snapshot(repo, "main", {"*.json", "weights/*"}, [&](const Progress &progress) {
        // The callback must be handed the same Progress object on every call; this is checked by
        // remembering its address from the first call.
        EXPECT_TRUE(seen == nullptr || seen == &progress) << "always the same progress object";
        seen = &progress;
        reports.emplace_back(progress.totalUnitCount(), progress.fractionCompleted());
    });
    // The snapshot returns the local repository folder, built as base / repo type / repo id.
    EXPECT_EQ(result, folder / "models/owner/repo");
    EXPECT_TRUE(std::filesystem::exists(result / "config.json"));
    EXPECT_TRUE(std::filesystem::exists(result / "weights/model.bin"));
    EXPECT_FALSE(std::filesystem::exists(result / "README.md"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, 3);
    EXPECT_DOUBLE_EQ(reports.back().second, 1.0);

    // Everything current: one final report only, and the offline road now verifies the cache.
    reports.clear();
    client.snapshot(repo, "main", {"*.json", "weights/*"}, [&](const Progress &progress) {
        reports.emplace_back(progress.totalUnitCount(), progress.fractionCompleted());
    });
    // With every file already current, a second run gives exactly one report, and that report is
    // already complete.
    EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, double>>{{3, 1.0}}));
    // This client has its final flag set and an endpoint the fake does not serve, so it can answer
    // only from the cache; a different revision name still yields the same folder.
    HubApi offline(folder.path(), std::string(), std::string("http://127.0.0.1:1"), false, true);
    EXPECT_EQ(offline.snapshot(repo, "other-revision", {"*.json", "weights/*"}), result);

    // An empty selection reports once with nothing to do.
    reports.clear();
    client.snapshot(repo, "main", {"*.nothing"}, [&](const Progress &progress) {
        reports.emplace_back(progress.totalUnitCount(), progress.fractionCompleted());
    });
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 0);
}

TEST(HubSnapshot, AFailingFileStopsTheSnapshotAndKeepsEarlierFiles) {
    TemporaryDirectory folder;
    FakeHub fake;
    fake.add("a.json", "1");
    fake.add("b.json", "2");
    fake.add("c.json", "3");
    // Replaces the fake's handler for per-file resolve requests: b.json gets a 500, and every
    // other file gets a commit header, a quoted 40-character ETag and a body.
    fake.resolveOverride = [&](const httplib::Request &req, httplib::Response &res) {
        if (req.matches[4].str() == "b.json") {
            res.status = 500;
            return;
        }
        res.set_header("X-Repo-Commit", FakeHub::commit);
        res.set_header("ETag", "\"" + std::string(40, 'a') + "\"");
        res.set_content("1", "text/plain");
    };
    HubApi client(folder.path(), std::string(), fake.endpoint(), false, false);
    try {
        // An empty glob list selects all three files. a.json is stored before b.json fails, and
        // c.json is never requested, as the loop over the recorded requests checks.
        client.snapshot(repo, "main", {});
        FAIL();
    } catch (const Hub::HubClientError &error) {
        // The server's status code is carried into the error message.
        EXPECT_STREQ(error.what(), "HTTP error with status code: 500");
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "models/owner/repo/a.json"));
    for (const auto &request : fake.hub.requests()) EXPECT_EQ(request.path.find("c.json"), std::string::npos);
}

TEST(HubSnapshot, ListingsTheCacheCannotHoldAreRefusedBeforeAnyDownload) {
    TemporaryDirectory folder;
    FakeHub fake;
    HubApi client(folder.path(), std::string(), fake.endpoint(), false, false);
    fake.add("config.json", "{}");
    // A first, real snapshot creates the metadata record that none of the bad listings below may
    // disturb.
    client.snapshot(repo, "main", {});
    const auto records = folder / "models/owner/repo/.cache/huggingface/download";
    ASSERT_TRUE(std::filesystem::exists(records / "config.json.metadata"));

    // Each listing holds one name that collides with the cache's own metadata tree or with another
    // entry; the last name is the offender and labels the failure messages.
    const std::vector<std::vector<std::string>> listings = {
        {"a.json", ".cache"},                                      // would replace the whole metadata folder
        {"a.json", ".cache/huggingface/download/config.json.metadata"}, // would overwrite a record
        {"a.json", "weights", "weights/model.bin"},                 // a file that is also a folder
    };
    for (const auto &listing : listings) {
        nlohmann::json siblings = nlohmann::json::array();
        for (const auto &name : listing) siblings.push_back({{"rfilename", name}});
        // Swapping the listing body makes the fake announce exactly these names as the
        // repository's siblings, each as an rfilename entry.
        fake.listingBody = nlohmann::json{{"siblings", siblings}}.dump();
        fake.hub.clearRequests();
        try {
            client.snapshot(repo, "main", {});
            ADD_FAILURE() << listing.back();
        } catch (const Hub::HubClientError &error) {
            EXPECT_EQ(error.code(), Hub::HubClientErrorCode::unsafeName) << listing.back();
        }
        // No HEAD resolve may have been sent, so the whole listing is vetted before any file is
        // fetched; clearRequests above makes this check apply to each listing on its own.
        EXPECT_TRUE(fake.resolveRequests("HEAD").empty()) << "nothing was fetched for " << listing.back();
    }
    EXPECT_TRUE(std::filesystem::exists(records / "config.json.metadata"));
    // The record still parses and still holds the commit from the first snapshot.
    EXPECT_EQ(client.readDownloadMetadata(records / "config.json.metadata")->commitHash, FakeHub::commit);
}

TEST(HubSnapshot, AStopEndsTheSnapshotAsCancelled) {
    TemporaryDirectory folder;
    FakeHub fake;
    fake.add("a.json", "1");
    fake.add("b.json", "2");
    HubApi client(folder.path(), std::string(), fake.endpoint(), false, false);
    std::stop_source stop;
    // The callback requests a stop on its first report, and the snapshot must then throw
    // CancellationError instead of finishing.
    EXPECT_THROW(client.snapshot(repo, "main", {}, [&](const Progress &) { stop.request_stop(); }, stop.get_token()),
                 CancellationError);
}

TEST(HubSnapshot, OfflineVerifiesAPreparedCache) {
    TemporaryDirectory folder;
    // Offline from the start with nothing cached; each step below adds one piece to the cache and
    // expects the next error in turn.
    HubApi client(folder.path(), std::string(), std::string("http://127.0.0.1:1"), false, true);
    const auto root = folder / "models/owner/repo";
    const auto meta = root / ".cache/huggingface/download";

    EXPECT_EQ(offlineErrorOf(client, {}), "Offline mode error: Repository not available locally");
    std::filesystem::create_directories(meta);
    EXPECT_EQ(offlineErrorOf(client, {}), "Offline mode error: No files available locally for this repository");

    const std::string weights = bytesOf(5000);
    folder.write("models/owner/repo/config.json", "{}");
    folder.write("models/owner/repo/sub/model.bin", weights);
    // This file never gets a record, yet the empty selection further down passes, so it is left
    // out of verification.
    folder.write("models/owner/repo/.gitattributes", "never verified");
    client.writeDownloadMetadata(std::string(40, 'c'), std::string(40, 'e'), meta / "config.json.metadata");
    // Two globs matching the same file are accepted, and a 40-character tag in the record is not
    // compared with the file's content.
    EXPECT_EQ(offlineErrorOf(client, {"*.json", "config.json"}), "no error");
    EXPECT_EQ(offlineErrorOf(client, {"*.txt"}),
              "Offline mode error: No files matching the requested patterns are available locally");
    // A selected file without a record is reported by its base name only.
    EXPECT_EQ(offlineErrorOf(client, {"sub/*"}), "Offline mode error: Metadata not available for model.bin");

    client.writeDownloadMetadata(std::string(40, 'c'), std::string(64, 'a'), meta / "sub/model.bin.metadata");
    // A 64-character lower-case tag is compared with the file's SHA-256, and this one differs.
    EXPECT_EQ(offlineErrorOf(client, {"sub/*"}), "File integrity check failed: Hash mismatch for model.bin");
    // The digest of other content, converted to upper case, is not taken as a digest, so no
    // mismatch is found.
    std::string upper = platform::crypto::Sha256::hexDigest("different");
    for (auto &c : upper) c = char(std::toupper(c));
    client.writeDownloadMetadata(std::string(40, 'c'), upper, meta / "sub/model.bin.metadata");
    EXPECT_EQ(offlineErrorOf(client, {"sub/*"}), "no error") << "an upper-case tag is not a digest";
    // With the true digest of the weights, every file in the repository passes.
    client.writeDownloadMetadata(std::string(40, 'c'), platform::crypto::Sha256::hexDigest(weights), meta / "sub/model.bin.metadata");
    EXPECT_EQ(offlineErrorOf(client, {}), "no error");

    // A download that was started and not finished: the cache is not whole for the files it selects.
    folder.write("models/owner/repo/.cache/huggingface/download/sub/model.bin." + std::string(64, 'b') + ".incomplete", "part");
    // An .incomplete file beside the record marks the file unfinished even though its record
    // exists, for a matching selection and for the empty one alike.
    EXPECT_EQ(offlineErrorOf(client, {"sub/*"}), "Offline mode error: Repository not fully downloaded (sub/model.bin is incomplete)");
    EXPECT_EQ(offlineErrorOf(client, {}), "Offline mode error: Repository not fully downloaded (sub/model.bin is incomplete)");
    folder.write("models/owner/repo/.cache/huggingface/download/next.bin.0123abcd.incomplete", "");
    // The tag part of an .incomplete name need not be 64 characters to count.
    EXPECT_EQ(offlineErrorOf(client, {"next.bin"}), "Offline mode error: Repository not fully downloaded (next.bin is incomplete)")
        << "also a file that never arrived";
    EXPECT_EQ(offlineErrorOf(client, {"*.json"}), "no error") << "other files are not concerned";
    // Removing the sub folder drops both the .incomplete file and the record, so the record is
    // written again below.
    std::filesystem::remove_all(meta / "sub");
    std::filesystem::remove(meta / "next.bin.0123abcd.incomplete");
    client.writeDownloadMetadata(std::string(40, 'c'), platform::crypto::Sha256::hexDigest(weights), meta / "sub/model.bin.metadata");

    // A bad record is removed on the way and reported as missing.
    folder.write("models/owner/repo/.cache/huggingface/download/config.json.metadata", "two\nlines\n");
    EXPECT_EQ(offlineErrorOf(client, {"config.json"}), "Offline mode error: Metadata not available for config.json");
    EXPECT_FALSE(std::filesystem::exists(meta / "config.json.metadata"));

    // A download base reached through a symbolic link verifies the same.
    client.writeDownloadMetadata(std::string(40, 'c'), std::string(40, 'e'), meta / "config.json.metadata");
    // The second client's base is a directory symlink to the same folder, and paths reached
    // through it must still count as inside the repository.
    std::filesystem::create_directory_symlink(folder.path(), folder / "link");
    HubApi linked(folder / "link", std::string(), std::string("http://127.0.0.1:1"), false, true);
    EXPECT_EQ(offlineErrorOf(linked, {"*.json"}), "no error");

    // A file that links out of the repository is never vouched for.
    std::filesystem::create_symlink(folder / "models/owner/repo/config.json", folder / "models/owner/repo/escape.json");
    folder.write("outside.json", "{}");
    std::filesystem::remove(root / "escape.json");
    // escape.json now points outside the repository; it gets no record, and the error names it as
    // lacking metadata.
    std::filesystem::create_symlink(folder / "outside.json", root / "escape.json");
    EXPECT_EQ(offlineErrorOf(client, {}), "Offline mode error: Metadata not available for escape.json");
}

// A process that starts without a network and snapshots at once, before its network monitor has
// looked: a complete cache serves it, and a download it never finished is named.
TEST(HubSnapshot, WithoutANetworkTheCacheServesFromTheFirstMoment) {
    // In the child run this branch does the offline checks; in the parent run the rest of the
    // function prepares the cache and launches the child.
    if (TestProcess::isChild()) {
        testsupport::ScopedEnvironment environment;
        environment.unset("CI_DISABLE_NETWORK_MONITOR");
        const std::filesystem::path base = TestProcess::variable("CACHE");
        // Built with the constructor's default flags, so choosing offline mode is left to the
        // client; the check after the first snapshot confirms that it chose it.
        const HubApi client(base, std::string(), TestProcess::variable("ENDPOINT"));
        EXPECT_EQ(offlineErrorOf(client, {"*.json"}), "no error");
        EXPECT_TRUE(client.shouldUseOfflineMode());
        EXPECT_EQ(offlineErrorOf(client, {"weights/*"}),
                  "Offline mode error: Repository not fully downloaded (weights/model.bin is incomplete)");
        const HubApiWrapper wrapper(base, std::string(), TestProcess::variable("ENDPOINT"), false);
        // Only the two complete JSON files count as local; the weights, with only a partial
        // download, do not.
        EXPECT_EQ(wrapper.localFilenames({"owner/repo", HubApiWrapper::RepoType::models}),
                  (std::vector<std::string>{"config.json", "tokenizer.json"}));
        return;
    }
    TemporaryDirectory folder;
    FakeHub fake;
    fake.add("config.json", "{}");
    fake.add("tokenizer.json", "{\"model\":{}}");
    fake.add("weights/model.bin", bytesOf(300'000), true);
    const HubApi online(folder.path(), std::string(), fake.endpoint(), false, false);
    // Only the JSON files are mirrored, so the weights exist solely as the partial download
    // written next.
    online.snapshot(repo, "main", {"*.json"});
    // The weights' download was interrupted after a few bytes.
    folder.write("models/owner/repo/.cache/huggingface/download/weights/model.bin." + fake.files["weights/model.bin"].etag +
                     ".incomplete",
                 bytesOf(1000));

    // Starts the child with the cache base and the fake's endpoint as variables and no network.
    // Success depends on the child's own expectations, and its output is printed if it fails.
    TestProcess offline({{"CACHE", folder.path().string()}, {"ENDPOINT", fake.endpoint()}}, TestProcess::Network::none);
    EXPECT_TRUE(offline.succeeded()) << offline.output();
}

TEST(HubApiWrapper, FacadeTypesAndLocations) {
    // Type names are matched exactly, so a different case or an empty name gives no type.
    EXPECT_EQ(HubApiWrapper::repoType("spaces"), HubApiWrapper::RepoType::spaces);
    EXPECT_FALSE(HubApiWrapper::repoType("Spaces"));
    EXPECT_FALSE(HubApiWrapper::repoType(""));
    const HubApiWrapper::Repo repo{"owner/name", HubApiWrapper::RepoType::models};
    const nlohmann::json json = repo;
    // A Repo encodes as an object with id and type and decodes back to an equal value; an unknown
    // type such as "dataset" throws a json exception.
    EXPECT_EQ(json.dump(), R"({"id":"owner/name","type":"models"})");
    EXPECT_EQ(json.get<HubApiWrapper::Repo>(), repo);
    EXPECT_THROW(nlohmann::json::parse(R"({"id":"a/b","type":"dataset"})").get<HubApiWrapper::Repo>(), nlohmann::json::exception);
    EXPECT_NE(repo, (HubApiWrapper::Repo{"owner/name", HubApiWrapper::RepoType::spaces}));

    HubApiWrapper wrapper(std::filesystem::path("/base"), std::string(), std::string("https://hub.example"), false);
    // The location is base / type / id, here for a spaces repo under "/base".
    EXPECT_EQ(wrapper.localRepoLocation({"owner/name", HubApiWrapper::RepoType::spaces}), "/base/spaces/owner/name");
    EXPECT_FALSE(wrapper.impl().useOfflineMode());
    EXPECT_EQ(HubApiWrapper::shared().impl().endpoint(), HubApiWrapper::shared().impl().endpoint());
}

TEST(HubApiWrapper, ForwardsListingAndSnapshot) {
    TemporaryDirectory folder;
    FakeHub fake;
    fake.add("config.json", "{}");
    HubApiWrapper wrapper(folder.path(), std::string(), fake.endpoint(), false);
    // With no globs, getFilenames goes through to the listing and returns every file the fake
    // holds.
    EXPECT_EQ(wrapper.getFilenames({"owner/repo", HubApiWrapper::RepoType::models}, "main", {}),
              std::vector<std::string>{"config.json"});
}
