/*
 * Tests Unpacker::extract and Unpacker::placeBelow, mostly as a parameterized suite that runs each
 * case once with a tar.gz and once with a ZIP archive built by ArchiveBuilder. Each test writes an
 * archive into a fresh temporary folder and unpacks it into a runtime folder beside it. It then
 * checks the files, permission bits and links that appeared, or the ArchiveError code and message
 * for a refused archive. Hard links, FIFOs and the compression bomb are tested with tar.gz only.
 */
#include "platform/archive/Unpacker.h"

#include "testing/ArchiveBuilder.h"
#include "testing/FileContents.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using platform::archive::ArchiveError;
using platform::archive::UnpackLimits;
using platform::archive::Unpacker;
using testsupport::ArchiveBuilder;
using testsupport::readFile;
namespace fs = std::filesystem;

mode_t modeOf(const fs::path &path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The return of stat is not checked; on failure the zeroed struct yields 0. Masking with 07777
    // keeps the permission, set-id and sticky bits and drops the file type, so results compare
    // with values such as 0755u.
    return info.st_mode & 07777;
}

/// Every path below `folder`, so a test can show that nothing else appeared beside it.
std::vector<std::string> listing(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The fixture takes an archive format as parameter; the instantiation further down runs each
// TEST_P once per format.
class UnpackerTest : public ::testing::TestWithParam<ArchiveBuilder::Format> {};

TEST_P(UnpackerTest, UnpacksNestedProgramsWithTheirExecuteBitAndLinksInsideTheFolder) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(GetParam())
                             .directory("build/")
                             .directory("build/bin/")
                             .file("build/bin/llama-cli", "#!/bin/sh\necho hi\n", 0755)
                             .file("build/bin/libllama.so.0", "library", 0644)
                             .symlink("build/bin/libllama.so", "libllama.so.0")
                             .file("build/setuid-tool", "x", 04755)
                             .writeTo(work / "release.archive");

    Unpacker::extract(archive, work / "runtime");

    const auto bin = work / "runtime" / "build" / "bin";
    EXPECT_EQ(readFile(bin / "llama-cli"), "#!/bin/sh\necho hi\n");
    // Only the execute bits are compared, so the test does not depend on the other bits the
    // unpacker keeps.
    EXPECT_EQ(modeOf(bin / "llama-cli") & 0111, 0111u);
    EXPECT_EQ(modeOf(bin / "libllama.so.0") & 0111, 0u);
    EXPECT_TRUE(fs::is_symlink(bin / "libllama.so"));
    // Reading through the link reaches the file, so its relative target is resolved from the
    // link's own folder.
    EXPECT_EQ(readFile(bin / "libllama.so"), "library");
    // 04755 loses its set-uid bit and keeps 0755.
    EXPECT_EQ(modeOf(work / "runtime" / "build" / "setuid-tool"), 0755u) << "set-id bits are dropped";
}

TEST_P(UnpackerTest, RefusesEntriesThatWouldLandOutsideTheFolder) {
    struct Case {
        const char *what;
        std::function<void(ArchiveBuilder &)> add;
    };
    const std::vector<Case> cases{
        {"a parent-folder name", [](ArchiveBuilder &a) { a.file("../escape", "x"); }},
        {"a name that climbs out midway", [](ArchiveBuilder &a) { a.file("bin/../../escape", "x"); }},
        {"an absolute name", [](ArchiveBuilder &a) { a.file("/escape-absolute", "x"); }},
        {"a link to an absolute place", [](ArchiveBuilder &a) { a.symlink("out", "/etc"); }},
        {"a link that climbs out", [](ArchiveBuilder &a) { a.symlink("bin/out", "../../outside"); }},
        {"a write through a link made earlier",
         [](ArchiveBuilder &a) { a.directory("inside/").symlink("alias", "inside").file("alias/through", "x"); }},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        testsupport::TemporaryDirectory work;
        ArchiveBuilder builder(GetParam());
        // A harmless entry comes first, so each refusal happens after something has already been
        // unpacked.
        builder.file("first", "kept");
        item.add(builder);
        const auto archive = builder.writeTo(work / "hostile.archive");

        try {
            Unpacker::extract(archive, work / "runtime");
            ADD_FAILURE() << "the archive was unpacked";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error.code(), ArchiveError::Code::unsafeEntry) << error.what();
            // The message names the archive file so a user can tell which download was refused.
            EXPECT_NE(std::string(error.what()).find("hostile.archive"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(work.path().parent_path() / "escape"));
        EXPECT_FALSE(fs::exists("/escape-absolute"));
        // In the write-through case "alias/through" would land in "inside/through", since alias
        // points at inside.
        EXPECT_FALSE(fs::exists(work / "runtime" / "inside" / "through"));
        // An escaped "escape" would sort before "hostile.archive" in the work folder, so the
        // archive must still be the first name listed.
        EXPECT_EQ(listing(work.path()).front(), "hostile.archive");
    }
}

TEST_P(UnpackerTest, RefusesEveryEntryButAFolderInThePlaceOfTheFolderItself) {
    struct Case {
        const char *what;
        std::function<void(ArchiveBuilder &)> add;
        bool unpacks;
    };
    const std::vector<Case> cases{
        {"a link named \".\" to a sibling folder", [](ArchiveBuilder &a) { a.symlink(".", "sibling"); }, false},
        {"a link named \"a/..\" to a sibling folder", [](ArchiveBuilder &a) { a.symlink("a/..", "sibling"); }, false},
        {"a link named \"./.\" to the folder itself", [](ArchiveBuilder &a) { a.symlink("./.", "."); }, false},
        {"a file named \".\"", [](ArchiveBuilder &a) { a.file(".", "x"); }, false},
        {"a file named \"a/..\"", [](ArchiveBuilder &a) { a.file("a/..", "x"); }, false},
        {"a folder named \".\"", [](ArchiveBuilder &a) { a.directory("./").file("later", "kept"); }, true},
        {"a folder named \"a/..\"", [](ArchiveBuilder &a) { a.directory("a/../").file("later", "kept"); }, true},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        testsupport::TemporaryDirectory work;
        // The sibling folder is where a link named as the folder itself would send later writes.
        fs::create_directories(work / "sibling");
        ArchiveBuilder builder(GetParam());
        item.add(builder);
        const auto archive = builder.writeTo(work / "root.archive");
        const auto root = work / "runtime";

        try {
            Unpacker::extract(archive, root);
            EXPECT_TRUE(item.unpacks) << "the archive was unpacked";
        } catch (const ArchiveError &error) {
            EXPECT_FALSE(item.unpacks) << error.what();
            EXPECT_EQ(error.code(), ArchiveError::Code::unsafeEntry) << error.what();
        }
        // symlink_status does not follow links, so a folder replaced by a link fails this check.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(root))) << "the folder stays a folder";
        EXPECT_TRUE(fs::is_empty(work / "sibling")) << "nothing lands beside the folder";
        // A folder entry naming the folder itself is accepted and unpacking goes on, so "later"
        // exists exactly in the cases that unpack.
        EXPECT_EQ(fs::exists(root / "later"), item.unpacks);
    }
}

TEST_P(UnpackerTest, TakesNoMorePermissionThanProgramsAndFilesNeed) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(GetParam())
                             .directory("shared/", 0777)
                             .directory("sticky/", 01777)
                             .directory("locked/", 0500)
                             .file("shared/open-program", "x", 0777)
                             .file("shared/open-file", "x", 0666)
                             .file("shared/private-program", "x", 0700)
                             .file("shared/group-program", "x", 02775)
                             .writeTo(work / "modes.archive");

    Unpacker::extract(archive, work / "runtime");

    const auto root = work / "runtime";
    // 0777 loses group and world write and becomes 0755.
    EXPECT_EQ(modeOf(root / "shared"), 0755u);
    // 01777 also loses the sticky bit and becomes 0755.
    EXPECT_EQ(modeOf(root / "sticky"), 0755u);
    // 0500 gains owner write and becomes 0700.
    EXPECT_EQ(modeOf(root / "locked"), 0700u) << "a folder its owner cannot change could not be removed";
    EXPECT_EQ(modeOf(root / "shared/open-program"), 0755u);
    // 0666 becomes 0644, since a file without execute bits is capped at 0644.
    EXPECT_EQ(modeOf(root / "shared/open-file"), 0644u);
    // 0700 is within 0755, so it is kept as it is.
    EXPECT_EQ(modeOf(root / "shared/private-program"), 0700u);
    // 02775 loses set-gid and group write and becomes 0755.
    EXPECT_EQ(modeOf(root / "shared/group-program"), 0755u);
}

TEST_P(UnpackerTest, RefusesLinksThatLeadOutThroughOtherLinks) {
    struct Case {
        const char *what;
        std::function<void(ArchiveBuilder &)> add;
    };
    const std::vector<Case> cases{
        {"a chain of links to the folder itself, climbed one by one",
         [](ArchiveBuilder &a) {
             // Lexically "x/.." is the folder itself, but x already leads to the folder, so
             // following it climbs one level above; each further u step climbs one level more.
             a.symlink("x", ".").symlink("u1", "x/..");
             for (int step = 2; step <= 8; ++step)
                 a.symlink("u" + std::to_string(step), "u" + std::to_string(step - 1) + "/..");
             a.directory("build/").directory("build/bin/").symlink("build/bin/libggml-cpu.so",
                                                                      "../../u8/etc/passwd");
         }},
        {"a program named through a link to the folder itself",
         [](ArchiveBuilder &a) {
             // Lexically the target from uv is uv/../l1/l1/l1/../../../outside-uv, which is the
             // folder's own outside-uv. Each l1 leads back to the folder, so the three ".." steps
             // climb out.
             a.symlink("l1", ".").directory("uv/").symlink("uv/uv", "../l1/l1/l1/../../../outside-uv");
         }},
        {"a climb past a name that a later entry decides",
         [](ArchiveBuilder &a) { a.symlink("a", "later/../../outside").directory("later/"); }},
        {"a link turned outward by a later link in its path",
         [](ArchiveBuilder &a) {
             // When a is made, p/q is a real folder and "p/q/../.." is the folder itself. The
             // later link p/q points at ".", which is p, so a becomes p, then the folder, then its
             // parent.
             a.directory("p/").directory("p/q/").symlink("a", "p/q/../..").symlink("p/q", ".");
         }},
        {"links that loop", [](ArchiveBuilder &a) { a.symlink("loop1", "loop2/x").symlink("loop2", "loop1"); }},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        testsupport::TemporaryDirectory work;
        ArchiveBuilder builder(GetParam());
        item.add(builder);
        const auto archive = builder.writeTo(work / "links.archive");

        try {
            Unpacker::extract(archive, work / "runtime");
            ADD_FAILURE() << "the archive was unpacked";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error.code(), ArchiveError::Code::unsafeEntry) << error.what();
            // Every case must fail with this one message, including the loop.
            EXPECT_NE(std::string(error.what()).find("is a link that points outside the destination folder"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST_P(UnpackerTest, KeepsLinksThatStayInsideThroughOtherLinks) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(GetParam())
                             .directory("lib/")
                             .file("lib/libllama.so.0.0.1", "library")
                             .symlink("lib/libllama.so.0", "libllama.so.0.0.1")
                             .symlink("current", "lib")
                             .directory("build/")
                             .directory("build/bin/")
                             .symlink("build/bin/libllama.so", "../../current/./libllama.so.0")
                             .symlink("here", ".")
                             .writeTo(work / "links.archive");

    Unpacker::extract(archive, work / "runtime");

    EXPECT_EQ(readFile(work / "runtime/build/bin/libllama.so"), "library");
}

TEST_P(UnpackerTest, StopsAtTheLimitsItIsGiven) {
    struct Case {
        const char *what;
        UnpackLimits limits;
        bool unpacks;
    };
    const std::vector<Case> cases{
        {"exactly the bytes allowed", {3000, 10}, true},
        {"one byte more than allowed", {2999, 10}, false},
        {"more entries than allowed", {1'000'000, 3}, false},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        testsupport::TemporaryDirectory work;
        const auto archive = ArchiveBuilder(GetParam())
                                 .directory("data/")
                                 .file("data/a", std::string(1000, 'a'))
                                 .file("data/b", std::string(2000, 'b'))
                                 .file("data/c", "")
                                 .writeTo(work / "big.archive");
        try {
            Unpacker::extract(archive, work / "runtime", {}, item.limits);
            EXPECT_TRUE(item.unpacks);
            EXPECT_EQ(readFile(work / "runtime/data/b"), std::string(2000, 'b'));
        } catch (const ArchiveError &error) {
            EXPECT_FALSE(item.unpacks) << error.what();
            EXPECT_EQ(error.code(), ArchiveError::Code::tooLarge) << error.what();
            // c is the last entry, so its absence shows unpacking stopped once a limit was passed.
            EXPECT_FALSE(fs::exists(work / "runtime/data/c")) << "unpacking stopped at the limit";
        }
    }
}

TEST(Unpacker, NamesTheLimitAnArchiveWentPast) {
    testsupport::TemporaryDirectory work;
    // Highly compressible data: a small download that would fill the disk.
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .file("zeros", std::string(3 << 20, '\0'))
                             .writeTo(work / "bomb.tar.gz");
    ASSERT_LT(fs::file_size(archive), 64u * 1024);
    try {
        // The byte limit of 2 << 20, 2 MiB, appears in the message as "2 MiB".
        Unpacker::extract(archive, work / "runtime", {}, {2 << 20, 10});
        ADD_FAILURE() << "the archive was unpacked";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(std::string(error.what()), "The archive bomb.tar.gz was not unpacked: it unpacks to more than 2 MiB.");
    }
    const auto zeros = work / "runtime" / "zeros";
    // The file may exist in part, but no more than the 2 MiB limit may have been written.
    EXPECT_LE(fs::exists(zeros) ? fs::file_size(zeros) : 0, 2u << 20) << "nothing past the limit was written";
}

INSTANTIATE_TEST_SUITE_P(Formats, UnpackerTest,
                         ::testing::Values(ArchiveBuilder::Format::tarGzip, ArchiveBuilder::Format::zip),
                         [](const auto &info) {
                             // The name generator gives each instantiated test a "zip" or
                             // "tarGzip" suffix.
                             return info.param == ArchiveBuilder::Format::zip ? "zip" : "tarGzip";
                         });

TEST(Unpacker, RefusesSpecialFilesAndHardLinksToOutside) {
    for (const auto &add : std::vector<std::function<void(ArchiveBuilder &)>>{
             [](ArchiveBuilder &a) { a.fifo("pipe"); },
             [](ArchiveBuilder &a) { a.hardlink("link", "../../etc/passwd"); },
         }) {
        testsupport::TemporaryDirectory work;
        ArchiveBuilder builder(ArchiveBuilder::Format::tarGzip);
        add(builder);
        const auto archive = builder.writeTo(work / "special.tar.gz");
        try {
            Unpacker::extract(archive, work / "runtime");
            ADD_FAILURE() << "the archive was unpacked";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error.code(), ArchiveError::Code::unsafeEntry) << error.what();
        }
    }
}

TEST(Unpacker, KeepsHardLinksInsideTheFolder) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .file("bin/tool", "program", 0755)
                             .hardlink("bin/tool-alias", "bin/tool")
                             .writeTo(work / "links.tar.gz");
    Unpacker::extract(archive, work / "runtime");
    EXPECT_EQ(readFile(work / "runtime" / "bin" / "tool-alias"), "program");
}

TEST(Unpacker, ReplacesALinkByALaterFileOfTheSameNameInsteadOfWritingThroughIt) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .directory("inside/")
                             .symlink("name", "inside/target")
                             .file("name", "replacement")
                             .writeTo(work / "relink.tar.gz");
    Unpacker::extract(archive, work / "runtime");
    EXPECT_FALSE(fs::is_symlink(work / "runtime" / "name"));
    EXPECT_EQ(readFile(work / "runtime" / "name"), "replacement");
    // Writing the file through the link would have created inside/target; its absence shows the
    // link was replaced.
    EXPECT_FALSE(fs::exists(work / "runtime" / "inside" / "target"));
}

TEST(Unpacker, ReportsDamagedArchivesAndCancellation) {
    testsupport::TemporaryDirectory work;
    // A text file with an archive's name must be reported as unreadable, with its name in the
    // message.
    const auto notAnArchive = work.write("plain.tar.gz", "this is not an archive");
    try {
        Unpacker::extract(notAnArchive, work / "a");
        ADD_FAILURE() << "a plain text file was unpacked";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error.code(), ArchiveError::Code::unreadable);
        EXPECT_NE(std::string(error.what()).find("plain.tar.gz"), std::string::npos);
    }

    auto full = ArchiveBuilder(ArchiveBuilder::Format::tarGzip).file("a", "x").bytes();
    // Half of a valid archive may fail with any ArchiveError code.
    const auto truncated = work.write("truncated.tar.gz", full.substr(0, full.size() / 2));
    EXPECT_THROW(Unpacker::extract(truncated, work / "b"), ArchiveError);

    const auto good = ArchiveBuilder(ArchiveBuilder::Format::zip).file("a", "x").writeTo(work / "good.zip");
    std::stop_source stop;
    // The stop is requested before the unpack starts, so nothing may be written.
    stop.request_stop();
    try {
        Unpacker::extract(good, work / "c", stop.get_token());
        ADD_FAILURE() << "a cancelled unpack ran";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error.code(), ArchiveError::Code::cancelled);
    }
    EXPECT_FALSE(fs::exists(work / "c" / "a"));
}

TEST(Unpacker, PlacesEntryNamesByWholeComponents) {
    // placeBelow only computes a path, so the folder does not need to exist.
    const fs::path root = "/data/runtime";
    EXPECT_EQ(Unpacker::placeBelow(root, "./build/bin/llama-cli"), root / "build/bin/llama-cli");
    // "a/../b" normalizes to "b", which is inside.
    EXPECT_EQ(Unpacker::placeBelow(root, "a/../b"), root / "b");
    EXPECT_EQ(Unpacker::placeBelow(root, "./"), root);
    // "..data" is a whole component name, not "..", so it is kept.
    EXPECT_EQ(Unpacker::placeBelow(root, "..data"), root / "..data");
    EXPECT_EQ(Unpacker::placeBelow(root, ".."), std::nullopt);
    // The name leads to /data/runtime2/x, whose text starts with "/data/runtime" but whose
    // components leave the folder, so it is refused.
    EXPECT_EQ(Unpacker::placeBelow(root, "a/../../runtime2/x"), std::nullopt);
    EXPECT_EQ(Unpacker::placeBelow(root, "/abs"), std::nullopt);
    EXPECT_EQ(Unpacker::placeBelow(root, ""), std::nullopt);
}

} // namespace
