#include "platform/archive/StagedInstallation.h"

#include "testing/ArchiveBuilder.h"
#include "testing/FileContents.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>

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
    std::sort(found.begin(), found.end());
    return found;
}

/// A runtime as an earlier installation left it.
void installOldRuntime(const fs::path &runtime) {
    fs::create_directories(runtime / "build/bin");
    std::ofstream(runtime / "build/bin/old-library") << "old";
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
        StagedInstallation staged(archive, runtime);
        EXPECT_EQ(staged.folder().parent_path(), runtime.parent_path()) << "unpacked beside, on the same disk";
        EXPECT_EQ(readFile(runtime / "build/bin/old-library"), "old") << "the old runtime stays until the commit";
        EXPECT_FALSE(StagedInstallation::isComplete(staged.folder()));
        staged.commit();
    }

    EXPECT_EQ(readFile(runtime / "build/bin/llama-cli"), "program");
    EXPECT_FALSE(fs::exists(runtime / "build/bin/old-library"));
    EXPECT_TRUE(StagedInstallation::isComplete(runtime));
    struct stat status {};
    ASSERT_EQ(::stat(runtime.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(names(work / "install"), std::vector<std::string>{"llama-runtime"});
}

TEST(StagedInstallation, CommitsAFolderOfTheArchiveInPlaceOfAMissingDestination) {
    testsupport::TemporaryDirectory work;
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .file("uv-x86_64-unknown-linux-gnu/uv", "uv", 0755)
                             .file("uv-x86_64-unknown-linux-gnu/" + std::string(StagedInstallation::completionMarkName),
                                   "from the archive")
                             .writeTo(work / "uv.tar.gz");
    StagedInstallation staged(archive, work / "tools");
    staged.commit(staged.folder() / "uv-x86_64-unknown-linux-gnu");

    EXPECT_EQ(readFile(work / "tools/uv"), "uv");
    EXPECT_EQ(readFile(work / "tools" / StagedInstallation::completionMarkName), "complete\n");
    EXPECT_EQ(names(work.path()), (std::vector<std::string>{"tools", "uv.tar.gz"}));
}

TEST(StagedInstallation, EveryFailureLeavesTheOldFolderAsItWasAndNothingBeside) {
    struct Case {
        const char *what;
        std::function<ArchiveBuilder()> archive;
        std::function<void(std::stop_source &)> prepare;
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
        const auto archive = item.archive().writeTo(work / "release.archive");
        const auto runtime = work / "install" / "llama-runtime";
        installOldRuntime(runtime);
        std::stop_source stop;
        item.prepare(stop);

        try {
            StagedInstallation staged(archive, runtime, stop.get_token(), {4096, 100});
            EXPECT_FALSE(item.code) << "unpacked";
        } catch (const ArchiveError &error) {
            EXPECT_EQ(error.code(), item.code) << error.what();
        }

        EXPECT_EQ(readFile(runtime / "build/bin/old-library"), "old");
        EXPECT_TRUE(StagedInstallation::isComplete(runtime));
        EXPECT_EQ(names(work / "install"), std::vector<std::string>{"llama-runtime"});
        EXPECT_FALSE(fs::exists(work / "install" / "escape"));
    }
}

TEST(StagedInstallation, RemovesWhatAnInterruptedInstallationLeftBeside) {
    testsupport::TemporaryDirectory work;
    const auto runtime = work / "install" / "llama-runtime";
    work.write("install/.llama-runtime.unpacking-Ab12Cd/build/bin/llama-cli", "half");
    work.write("install/.other.unpacking-Ab12Cd/kept", "another folder's");
    const auto archive =
        ArchiveBuilder(ArchiveBuilder::Format::tarGzip).file("llama-cli", "x", 0755).writeTo(work / "release.tar.gz");

    StagedInstallation(archive, runtime).commit();

    EXPECT_EQ(names(work / "install"), (std::vector<std::string>{".other.unpacking-Ab12Cd", "llama-runtime"}));
}

TEST(StagedInstallation, CountsOnlyARegularMarkAsComplete) {
    testsupport::TemporaryDirectory work;
    const auto folder = work / "runtime";
    fs::create_directories(folder);
    EXPECT_FALSE(StagedInstallation::isComplete(folder));

    const auto elsewhere = work.write("elsewhere", "not a mark");
    fs::create_symlink(elsewhere, folder / StagedInstallation::completionMarkName);
    EXPECT_FALSE(StagedInstallation::isComplete(folder)) << "a link is no mark";

    StagedInstallation::markComplete(folder);
    EXPECT_TRUE(StagedInstallation::isComplete(folder));
    EXPECT_EQ(readFile(elsewhere), "not a mark") << "the mark is never written through a link";
}

} // namespace
