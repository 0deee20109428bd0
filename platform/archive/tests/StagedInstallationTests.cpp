/*
 * Tests StagedInstallation, which unpacks an archive into a folder beside a destination and puts
 * it in the destination's place only on commit, using real archives built by ArchiveBuilder in
 * temporary folders. Most tests first install an old runtime marked complete, then run a staged
 * installation that commits, fails, is cancelled or is dropped, and list the parent folder to
 * check that only the destination and its lock file are left. Two tests feed the archive through a
 * named pipe from a sender thread, so the test decides when the second half of the bytes arrives
 * and can act while the program is unpacked but its library is not.
 */
#include "platform/archive/StagedInstallation.h"

#include "testing/ArchiveBuilder.h"
#include "testing/FileContents.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::archive::ArchiveError;
using platform::archive::StagedInstallation;
using platform::archive::UnpackLimits;
using testsupport::ArchiveBuilder;
using testsupport::readFile;
namespace fs = std::filesystem;

/// The names directly in `folder`, hidden ones included.
std::vector<std::string> names(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // directory_iterator yields names in no set order, so they are sorted before the tests compare
    // them with sorted literal lists such as {".llama-runtime.lock", "llama-runtime"}.
    std::sort(found.begin(), found.end());
    return found;
}

/// Bytes that do not compress, so an archive holding them ends long after the entries before them.
std::string randomBytes(unsigned seed) {
    std::mt19937 random(seed);
    // 1 << 20 bytes is 1 MiB; the fixed seed gives the same bytes on every run, so the archive
    // built from them has the same size each time.
    std::string bytes(1 << 20, '\0');
    for (auto &byte : bytes)
        byte = char(random());
    return bytes;
}

/// Writes all of `part` into the pipe `out`, or as much as its reader takes.
void sendAll(int out, std::string_view part) {
    while (!part.empty()) {
        const auto written = ::write(out, part.data(), part.size());
        // A zero or negative result ends the loop, so the sender thread gives up instead of
        // spinning once the reading side takes no more bytes.
        if (written <= 0) return;
        // A pipe write may take fewer bytes than asked; the rest is written on the next pass from
        // where this one stopped.
        part.remove_prefix(std::size_t(written));
    }
}

/// A runtime as an earlier installation left it.
void installOldRuntime(const fs::path &runtime) {
    // The old library is a file that no release contains, so its presence after a commit would
    // show that the old folder was merged with the new one rather than replaced.
    fs::create_directories(runtime / "build/bin");
    std::ofstream(runtime / "build/bin/old-library") << "old";
    // Marking the old runtime complete lets the failure tests check that a failed installation
    // leaves the mark in place.
    StagedInstallation::markComplete(runtime);
}

TEST(StagedInstallation, ReplacesTheWholeFolderMarkedCompleteAndLeavesNothingBeside) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .file("build/bin/llama-cli", "program", 0755)
                             .file("build/bin/libllama.so", "library")
                             .writeTo(work / "release.tar.gz");
    const auto runtime = work / "install" / "llama-runtime";
    installOldRuntime(runtime);

    {
        // The constructor unpacks the whole archive, so the checks below see the staged folder
        // filled but not yet committed.
        StagedInstallation staged(archive, runtime);
        EXPECT_EQ(staged.folder().parent_path(), runtime.parent_path()) << "unpacked beside, on the same disk";
        EXPECT_EQ(readFile(runtime / "build/bin/old-library"), "old") << "the old runtime stays until the commit";
        // The staged folder is not marked until commit, so an interrupted installation never looks
        // complete.
        EXPECT_FALSE(StagedInstallation::isComplete(staged.folder()));
        // The commit is inside the block, so the destructor has run before the checks below show
        // that nothing is left beside the destination.
        staged.commit();
    }

    EXPECT_EQ(readFile(runtime / "build/bin/llama-cli"), "program");
    EXPECT_FALSE(fs::exists(runtime / "build/bin/old-library"));
    EXPECT_TRUE(StagedInstallation::isComplete(runtime));
    struct stat status {};
    ASSERT_EQ(::stat(runtime.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    // The lock file named after the destination stays after the commit; the staged folder is gone.
    EXPECT_EQ(names(work / "install"), (std::vector<std::string>{".llama-runtime.lock", "llama-runtime"}));
}

TEST(StagedInstallation, CommitsAFolderOfTheArchiveInPlaceOfAMissingDestination) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .file("uv-x86_64-unknown-linux-gnu/uv", "uv", 0755)
                             .file("uv-x86_64-unknown-linux-gnu/" + std::string(StagedInstallation::completionMarkName),
                                   "from the archive")
                             .writeTo(work / "uv.tar.gz");
    StagedInstallation staged(archive, work / "tools");
    // Passing a folder inside the staged folder commits only that folder, the archive's single top
    // folder, in place of the destination, which did not exist before.
    staged.commit(staged.folder() / "uv-x86_64-unknown-linux-gnu");

    EXPECT_EQ(readFile(work / "tools/uv"), "uv");
    // The mark shipped inside the archive is replaced by the one the commit writes, so an archive
    // cannot declare itself complete.
    EXPECT_EQ(readFile(work / "tools" / StagedInstallation::completionMarkName), "complete\n");
    EXPECT_EQ(names(work.path()), (std::vector<std::string>{".tools.lock", "tools", "uv.tar.gz"}));
}

TEST(StagedInstallation, EveryFailureLeavesTheOldFolderAsItWasAndNothingBeside) {
    struct Case {
        const char *what;
        std::function<ArchiveBuilder()> archive;
        std::function<void(std::stop_source &)> prepare;
        // With no code the constructor is expected to succeed and the object is dropped without a
        // commit, as when a caller's own check fails.
        std::optional<ArchiveError::Code> code; ///< empty: unpacked, then dropped without commit
    };
    const std::vector<Case> cases{
        {"an entry climbing out after the program",
         [] {
             return ArchiveBuilder(ArchiveBuilder::Format::zip)
                 .file("build/bin/llama-cli", "x", 0755)
                 .file("../escape", "x");
         },
         [](std::stop_source &) {}, ArchiveError::Code::unsafeEntry},
        {"more than the limit",
         [] {
             return ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                 .file("build/bin/llama-cli", std::string(5000, 'x'), 0755);
         },
         [](std::stop_source &) {}, ArchiveError::Code::tooLarge},
        {"a cancelled installation",
         [] { return ArchiveBuilder(ArchiveBuilder::Format::tarGzip).file("build/bin/llama-cli", "x", 0755); },
         [](std::stop_source &stop) { stop.request_stop(); }, ArchiveError::Code::cancelled},
        {"a check of the caller that fails",
         [] { return ArchiveBuilder(ArchiveBuilder::Format::tarGzip).file("build/bin/llama-cli", "x", 0644); },
         [](std::stop_source &) {}, std::nullopt},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        testsupport::TemporaryDirectory work;
        // Both formats are written under the same name, so the format is expected to be told by
        // the archive's content.
        const auto archive = item.archive().writeTo(work / "release.archive");
        const auto runtime = work / "install" / "llama-runtime";
        installOldRuntime(runtime);
        std::stop_source stop;
        // Only the cancel case requests the stop here, before the constructor starts, so it fails
        // with cancelled before anything is committed.
        item.prepare(stop);

        try {
            // The limit of 4096 bytes is what the 5000-byte program in the "more than the limit"
            // case goes past.
            StagedInstallation staged(archive, runtime, stop.get_token(), {4096, 100});
            // Reaching this line means nothing was thrown, which only the case with no code
            // expects.
            EXPECT_FALSE(item.code) << "unpacked";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error.code(), item.code) << error.what();
        }

        EXPECT_EQ(readFile(runtime / "build/bin/old-library"), "old");
        EXPECT_TRUE(StagedInstallation::isComplete(runtime));
        EXPECT_EQ(names(work / "install"), (std::vector<std::string>{".llama-runtime.lock", "llama-runtime"}));
        // "../escape" taken from the staged folder would land in the install folder, beside the
        // destination.
        EXPECT_FALSE(fs::exists(work / "install" / "escape"));
    }
}

TEST(StagedInstallation, ACancelWhileUnpackingLeavesNeitherTheProgramNorItsFolder) {
    testsupport::TemporaryDirectory work;
    // The library is random, so its compressed bytes arrive long after the program is written.
    const std::string library = randomBytes(7);
    const auto bytes = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                           .file("build/bin/llama-cli", "program", 0755)
                           .file("build/bin/libggml.so", library)
                           .bytes();
    // The archive comes through a pipe, so the test decides when the rest of it arrives.
    const auto pipe = work / "release.tar.gz";
    // Opening a FIFO for writing blocks until a reader opens it, so the sender starts only once
    // the installation has opened the archive.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto runtime = work / "install" / "llama-runtime";
    installOldRuntime(runtime);
    std::stop_source stop;

    std::thread sender([&] {
        const int out = ::open(pipe.c_str(), O_WRONLY);
        sendAll(out, std::string_view(bytes).substr(0, bytes.size() / 2));
        // The user cancels once the program is unpacked and its library is not.
        for (int wait = 0; wait < 1000 && !stop.stop_requested(); ++wait) {
            std::error_code error;
            for (const auto &entry : fs::directory_iterator(work / "install", error)) {
                // Any entry in the install folder other than the destination that holds the
                // program is the staged folder.
                if (entry.path() != runtime && fs::exists(entry.path() / "build/bin/llama-cli", error))
                    stop.request_stop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The rest is sent after the cancel so that a read blocked on the pipe returns and the
        // unpacker can notice the stop.
        sendAll(out, std::string_view(bytes).substr(bytes.size() / 2));
        ::close(out);
    });
    try {
        StagedInstallation staged(pipe, runtime, stop.get_token());
        ADD_FAILURE() << "the installation was not cancelled";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error.code(), ArchiveError::Code::cancelled) << error.what();
    }
    sender.join();

    // Without a stop request the loop timed out, and the checks below would not show anything
    // about a cancel while unpacking.
    EXPECT_TRUE(stop.stop_requested()) << "the program was never seen unpacked";
    EXPECT_EQ(readFile(runtime / "build/bin/old-library"), "old");
    // Neither the old runtime gained the program nor did the staged folder stay beside it.
    EXPECT_FALSE(fs::exists(runtime / "build/bin/llama-cli"));
    EXPECT_EQ(names(work / "install"), (std::vector<std::string>{".llama-runtime.lock", "llama-runtime"}));
}

TEST(StagedInstallation, ASecondInstallationIntoTheSameDestinationWaitsForTheFirstToCommit) {
    testsupport::TemporaryDirectory work;
    // The first release comes through a pipe, so the test holds it with its program unpacked and
    // its library not; the library is random, so its compressed bytes arrive last.
    const std::string library = randomBytes(11);
    const auto firstBytes = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                                .file("build/bin/llama-cli", "first program", 0755)
                                .file("build/bin/libggml.so", library)
                                .file("build/bin/libllama.so", "first loader")
                                .bytes();
    const auto pipe = work / "first.tar.gz";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto second = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                            .file("build/bin/llama-cli", "second program", 0755)
                            .file("build/bin/libggml.so", "second library")
                            .file("build/bin/libllama.so", "second loader")
                            .writeTo(work / "second.tar.gz");
    const auto runtime = work / "install" / "llama-runtime";

    std::atomic<bool> firstHeld{false};
    std::atomic<bool> releaseFirst{false};
    std::thread sender([&] {
        const int out = ::open(pipe.c_str(), O_WRONLY);
        sendAll(out, std::string_view(firstBytes).substr(0, firstBytes.size() / 2));
        // The first half of the archive is expected to reach past the program, so the first
        // installation's staged folder holds it while the library's bytes have not yet been sent.
        for (int wait = 0; wait < 1000 && !firstHeld; ++wait) {
            std::error_code error;
            for (const auto &entry : fs::directory_iterator(work / "install", error)) {
                if (entry.path() != runtime && fs::exists(entry.path() / "build/bin/llama-cli", error))
                    firstHeld = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The rest stays unsent until the main thread lets go, which keeps the first installation
        // mid-unpack.
        while (!releaseFirst)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sendAll(out, std::string_view(firstBytes).substr(firstBytes.size() / 2));
        ::close(out);
    });
    /// Runs one installation; returns what it refused with, or nothing when it committed.
    const auto install = [&](const fs::path &archive) -> std::optional<std::string> {
        try {
            StagedInstallation staged(archive, runtime);
            staged.commit();
            return std::nullopt;
        } catch (const ArchiveError &error) {
            return std::string(error.what());
        }
    };
    // The first installation runs on its own thread because its constructor blocks on the pipe.
    auto firstRun = std::async(std::launch::async, install, pipe);
    // The wait is at most 2000 passes of 10 ms, about twenty seconds.
    for (int wait = 0; wait < 2000 && !firstHeld; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(firstHeld) << "the first installation never unpacked its program";

    // The second installation starts while the first is unpacking; it may only go on once the
    // first has committed, so the test lets the first go on after a while in any case.
    auto secondRun = std::async(std::launch::async, install, second);
    // Waiting up to 500 ms gives the second installation time to commit while the first is still
    // unpacking, if it did not wait; the first is released either way.
    secondRun.wait_for(std::chrono::milliseconds(500));
    releaseFirst = true;
    sender.join();
    const auto firstResult = firstRun.get();
    const auto secondResult = secondRun.get();

    // The streamed message is only built when the expectation fails, that is when the optional
    // holds a refusal.
    EXPECT_FALSE(firstResult) << *firstResult;
    EXPECT_FALSE(secondResult) << *secondResult;
    ASSERT_TRUE(StagedInstallation::isComplete(runtime));
    // A complete runtime holds every entry of one release.
    ASSERT_TRUE(fs::exists(runtime / "build/bin/llama-cli")) << "a marked runtime without its program";
    // Either order of commits is accepted, but every file must come from the same release; a mix
    // would mean the two installations overlapped.
    const bool first = readFile(runtime / "build/bin/llama-cli") == "first program";
    EXPECT_EQ(readFile(runtime / "build/bin/libggml.so"), first ? library : "second library");
    EXPECT_EQ(readFile(runtime / "build/bin/libllama.so"), first ? "first loader" : "second loader");
    // Neither installation may leave its staged folder behind.
    for (const auto &name : names(work / "install"))
        EXPECT_FALSE(name.starts_with(".llama-runtime.unpacking-")) << name;
}

TEST(StagedInstallation, RemovesWhatAnInterruptedInstallationLeftBeside) {
    testsupport::TemporaryDirectory work;
    const auto runtime = work / "install" / "llama-runtime";
    // A staged folder named after this destination, as an interrupted installation leaves it, is
    // expected to be removed.
    work.write("install/.llama-runtime.unpacking-Ab12Cd/build/bin/llama-cli", "half");
    // A staged folder of another destination has a different prefix and must stay.
    work.write("install/.other.unpacking-Ab12Cd/kept", "another folder's");
    const auto archive =
        ArchiveBuilder(ArchiveBuilder::Format::tarGzip).file("llama-cli", "x", 0755).writeTo(work / "release.tar.gz");

    // The temporary installation commits and is destroyed within this statement.
    StagedInstallation(archive, runtime).commit();

    EXPECT_EQ(names(work / "install"), (std::vector<std::string>{".llama-runtime.lock", ".other.unpacking-Ab12Cd", "llama-runtime"}));
}

TEST(StagedInstallation, CountsOnlyARegularMarkAsComplete) {
    testsupport::TemporaryDirectory work;
    const auto folder = work / "runtime";
    fs::create_directories(folder);
    EXPECT_FALSE(StagedInstallation::isComplete(folder));

    const auto elsewhere = work.write("elsewhere", "not a mark");
    // A link in the mark's place, pointing at a regular file, must not count as complete.
    fs::create_symlink(elsewhere, folder / StagedInstallation::completionMarkName);
    EXPECT_FALSE(StagedInstallation::isComplete(folder)) << "a link is no mark";

    // Marking complete must replace the link rather than write to the file it points at, which the
    // next two checks show.
    StagedInstallation::markComplete(folder);
    EXPECT_TRUE(StagedInstallation::isComplete(folder));
    EXPECT_EQ(readFile(elsewhere), "not a mark") << "the mark is never written through a link";
}

} // namespace
