/*
 * Tests the HubApi helpers that keep a three-line text record per downloaded file, hash local
 * files with SHA-256, and check hash strings against patterns. The record holds a commit hash, an
 * entity tag and a timestamp. writeDownloadMetadata creates the record, and readDownloadMetadata
 * parses it leniently, returns an empty optional for anything it cannot use and deletes such a
 * file. Each test builds its own client over a fresh temporary folder, so no state passes between
 * tests.
 */
#include "VentrixCore/Hub/HubApi.h"
#include "VentrixCore/Hub/HubClientError.h"

#include "platform/crypto/Sha256.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ventrix;
using testsupport::TemporaryDirectory;

namespace {

// Builds a client rooted at the given folder with an empty token. The tests below only touch local
// files. The endpoint is the loopback address on port 1, which the request tests also use as an
// address that cannot connect.
HubApi offlineClient(const std::filesystem::path &base) {
    return HubApi(base, std::string(), std::string("http://127.0.0.1:1"), false, true);
}

} // namespace

TEST(HubDownloadMetadata, WrittenRecordsReadBackWithTheirTimestamp) {
    TemporaryDirectory folder;
    auto client = offlineClient(folder.path());
    // None of these parent folders exists yet, so the read-back below also checks that writing
    // creates them. The filename field comes from the record's name with ".metadata" removed,
    // which here gives "model.bin".
    const auto file = folder / "deep/meta/dir/model.bin.metadata";
    // Taken before the write, so the stored timestamp can be checked to lie within one second of
    // the moment of writing.
    const auto before = std::chrono::system_clock::now();
    client.writeDownloadMetadata("commit1", "etag1", file);
    const auto record = client.readDownloadMetadata(file);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->commitHash, "commit1");
    EXPECT_EQ(record->etag, "etag1");
    EXPECT_EQ(record->filename, "model.bin");
    EXPECT_LT(std::chrono::abs(record->timestamp - before), std::chrono::seconds(1));

    // Reading the raw file fixes the on-disk layout. It must be exactly three lines: the commit,
    // the tag, and a timestamp written with a fractional part, with nothing after them.
    std::ifstream in(file);
    std::string line1, line2, line3, extra;
    std::getline(in, line1);
    std::getline(in, line2);
    std::getline(in, line3);
    EXPECT_EQ(line1, "commit1");
    EXPECT_EQ(line2, "etag1");
    EXPECT_NE(line3.find('.'), std::string::npos);
    EXPECT_FALSE(std::getline(in, extra));
    // A record that does not exist reads as empty rather than throwing.
    EXPECT_FALSE(client.readDownloadMetadata(folder / "absent.metadata"));
}

TEST(HubDownloadMetadata, RecordsAreParsedLeniently) {
    TemporaryDirectory folder;
    auto client = offlineClient(folder.path());
    struct Case {
        std::string content;
        bool valid;
        double seconds;
    };
    // Blanks and tabs around each piece are trimmed, and lines after the third are ignored. The
    // timestamp accepts exponent and hex forms, for example "1.5e3" gives 1500 and "0x10" gives
    // 16. A missing or empty third line, trailing letters, a missing final newline or a stray byte
    // all make the record invalid.
    const std::vector<Case> cases = {
        {"c\ne\n1700000000.5", true, 1700000000.5},
        {" \tc \n e\t\n  12.5  \n", true, 12.5},
        {"c\ne\n1.5e3\nignored\n", true, 1500},
        {"c\ne\n0x10\n", true, 16},
        {"c\r\ne\r\n12.0\r\n", false, 0}, // CR LF makes an empty second piece; "e" is no timestamp
        {"c\ne\n", false, 0},
        {"c\ne\n12abc\n", false, 0},
        {"c\ne\n\n", false, 0},
        {"c\ne", false, 0},
        {std::string("c\ne\n1\xff\n"), false, 0},
    };
    for (const auto &item : cases) {
        // Every case rewrites the same file name, so a file deleted by an earlier case cannot
        // affect the next one.
        const auto file = folder.write("x.bin.metadata", item.content);
        const auto record = client.readDownloadMetadata(file);
        EXPECT_EQ(record.has_value(), item.valid) << item.content;
        if (item.valid) {
            EXPECT_EQ(record->commitHash, "c");
            EXPECT_EQ(record->etag, "e");
            EXPECT_DOUBLE_EQ(std::chrono::duration<double>(record->timestamp.time_since_epoch()).count(), item.seconds);
        }
        // A record that cannot be read is deleted by the read itself, while a valid one stays on
        // disk.
        EXPECT_EQ(std::filesystem::exists(file), item.valid) << "a bad record is removed: " << item.content;
    }
    // "a.metadata.metadata" yields "a", so the suffix is stripped more than once.
    // "model.bin.metadata" above keeps its ".bin".
    const auto twice = folder.write("a.metadata.metadata", "c\ne\n1.0\n");
    EXPECT_EQ(client.readDownloadMetadata(twice)->filename, "a");
}

TEST(HubDownloadMetadata, WriteFailureNamesThePath) {
    TemporaryDirectory folder;
    auto client = offlineClient(folder.path());
    // A plain file stands where a parent folder would have to be created, so the metadata write
    // cannot succeed.
    folder.write("blocker", "a file where a folder should be");
    try {
        client.writeDownloadMetadata("c", "e", folder / "blocker/x.metadata");
        FAIL();
    } catch (const HubApi::EnvironmentError &error) {
        EXPECT_EQ(error.code(), HubApi::EnvironmentError::Code::fileWriteError);
        // rfind with position 0 is a prefix test. The message must start with the fixed text and
        // the full target path, while the system's reason after the last ": " is left unchecked.
        EXPECT_EQ(std::string(error.what()).rfind("Failed to write file: Failed to write metadata to " +
                                                      (folder / "blocker/x.metadata").string() + ": ", 0),
                  0u);
    }
}

TEST(HubDownloadMetadata, FileHashStreamsAndReportsFailures) {
    TemporaryDirectory folder;
    auto client = offlineClient(folder.path());
    // An empty file hashes to the empty-input digest instead of raising an error, unlike the
    // folder case below.
    EXPECT_EQ(client.computeFileHash(folder.write("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(client.computeFileHash(folder.write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Three MiB plus five bytes, with one byte changed at offset 12345. A hash over only part of
    // the file, or over a uniform pattern, would then differ from the in-memory reference digest.
    std::string big(3 * 1024 * 1024 + 5, 'q');
    big[12345] = 'z';
    EXPECT_EQ(client.computeFileHash(folder.write("big", big)), platform::crypto::Sha256::hexDigest(big));

    try {
        client.computeFileHash(folder / "missing.bin");
        FAIL();
    } catch (const Hub::HubClientError &error) {
        // The message names only the file name, not the full path that was passed in.
        EXPECT_STREQ(error.what(), "File not found: missing.bin");
    }
    // A folder opens but cannot be read: that is an error, never the digest of nothing.
    std::filesystem::create_directories(folder / "a-folder");
    try {
        client.computeFileHash(folder / "a-folder");
        FAIL();
    } catch (const Hub::HubClientError &error) {
        EXPECT_EQ(error.code(), Hub::HubClientErrorCode::fileSystemError);
    }
}

TEST(HubDownloadMetadata, HashPatterns) {
    TemporaryDirectory folder;
    auto client = offlineClient(folder.path());
    // The SHA-256 pattern accepts only lowercase hex of exactly 64 characters, with no quotes and
    // no partial match. The commit pattern accepts 40 characters. An invalid pattern gives false
    // instead of throwing.
    const std::string hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = hex64;
    for (auto &c : upper) c = char(std::toupper(c));
    EXPECT_TRUE(client.matchesHashPattern(hex64, client.sha256Pattern()));
    EXPECT_FALSE(client.matchesHashPattern(upper, client.sha256Pattern()));
    EXPECT_FALSE(client.matchesHashPattern(hex64.substr(1), client.sha256Pattern()));
    EXPECT_FALSE(client.matchesHashPattern(hex64 + "0", client.sha256Pattern()));
    EXPECT_FALSE(client.matchesHashPattern("\"" + hex64 + "\"", client.sha256Pattern()));
    EXPECT_TRUE(client.matchesHashPattern(hex64.substr(0, 40), client.commitHashPattern()));
    EXPECT_FALSE(client.matchesHashPattern("x", "(unclosed"));
}
