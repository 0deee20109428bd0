#include "QuillonDesk/App/LibraryFiles.h"

#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include "VentrixCore/Core/Cancellation.h"
#include "testing/FileContents.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path &path) { return QString::fromStdString(path.string()); }

std::vector<fs::path> entries(const fs::path &folder) {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename());
    return found;
}

} // namespace

TEST(LibraryFiles, CopyReplacesTheTargetOnlyWhenComplete) {
    testsupport::TemporaryDirectory folder;
    const auto source = folder.write("source.mp3", "new audio");
    const auto target = folder.write("Media/Import-A.mp3", "old audio");

    LibraryFiles::copyIntoPlace(q(source), q(target));
    EXPECT_EQ(testsupport::readFile(target), "new audio");
    EXPECT_EQ(entries(folder / "Media"), std::vector<fs::path>{"Import-A.mp3"}) << "no partial file is left";

    EXPECT_THROW(LibraryFiles::copyIntoPlace(q(folder / "missing.mp3"), q(target)), std::runtime_error);
    EXPECT_EQ(testsupport::readFile(target), "new audio") << "a failed copy keeps the file it would have replaced";
    EXPECT_THROW(LibraryFiles::copyIntoPlace(q(folder / "Media"), q(target)), std::runtime_error)
        << "a folder is not copied";
    EXPECT_EQ(entries(folder / "Media"), std::vector<fs::path>{"Import-A.mp3"});
}

TEST(LibraryFiles, APipeOrDeviceIsRefusedBeforeItIsOpened) {
    testsupport::TemporaryDirectory folder;
    const auto target = folder.write("Media/Import-A.wav", "old audio");
    const auto pipe = folder / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char *name;
        fs::path source;
        const char *kind;
    };
    for (const auto &item : {Case{"named pipe", pipe, "a named pipe"}, Case{"device", "/dev/zero", "a device"}}) {
        SCOPED_TRACE(item.name);
        auto copy = std::async(std::launch::async, [&]() -> std::string {
            try {
                LibraryFiles::copyIntoPlace(q(item.source), q(target));
                return "copied";
            } catch (const std::runtime_error &error) {
                return error.what();
            }
        });
        if (copy.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the copy blocks";
            // Let a reader blocked on the pipe (or copying the device) go, so the test can end.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            continue;
        }
        const std::string message = copy.get();
        EXPECT_NE(message.find(item.kind), std::string::npos) << message;
        EXPECT_NE(message.find(item.source.string()), std::string::npos) << message;
        EXPECT_EQ(testsupport::readFile(target), "old audio");
        EXPECT_EQ(entries(folder / "Media"), std::vector<fs::path>{"Import-A.wav"});
    }
}

TEST(LibraryFiles, ACopyStopsBetweenChunksWhenAskedAndLeavesNothingBehind) {
    testsupport::TemporaryDirectory folder;
    const auto source = folder.write("large.wav", "");
    fs::resize_file(source, 64u << 20); // sparse: quick to make, long to copy
    const auto target = folder.write("Media/Import-A.wav", "old audio");
    std::stop_source stop;
    // Asks to stop once the copy has begun writing, as Cancel or Quit would.
    std::jthread asker([&](std::stop_token done) {
        while (!done.stop_requested()) {
            if (entries(folder / "Media").size() > 1) {
                stop.request_stop();
                return;
            }
        }
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(LibraryFiles::copyIntoPlace(q(source), q(target), stop.get_token()), ventrix::CancellationError);
    asker.request_stop();
    asker.join();
    EXPECT_TRUE(stop.stop_requested()) << "the copy had begun";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(testsupport::readFile(target), "old audio");
    EXPECT_EQ(entries(folder / "Media"), std::vector<fs::path>{"Import-A.wav"}) << "the partial copy is removed";
}

TEST(LibraryFiles, CopyingTheLibraryFileOntoItselfKeepsIt) {
    testsupport::TemporaryDirectory folder;
    const auto target = folder.write("Media/Import-A.mp3", "the only copy");
    LibraryFiles::copyIntoPlace(q(target), q(target));
    EXPECT_EQ(testsupport::readFile(target), "the only copy");
    LibraryFiles::copyIntoPlace(q(folder / "Media" / ".." / "Media" / "Import-A.mp3"), q(target));
    EXPECT_EQ(testsupport::readFile(target), "the only copy");
}

TEST(LibraryFiles, MoveWorksWithinAndAcrossFileSystems) {
    testsupport::TemporaryDirectory folder;
    const auto recording = folder.write("tmp/Quillon-Live.caf", "recorded");
    const auto target = folder / "Media" / "Live-A.caf";
    fs::create_directories(target.parent_path());
    LibraryFiles::moveIntoPlace(q(recording), q(target));
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_EQ(testsupport::readFile(target), "recorded");

    // /dev/shm is a memory file system on Linux, so a rename from it into the library fails with
    // EXDEV and the copy path runs.
    const fs::path shm = "/dev/shm";
    ASSERT_TRUE(fs::is_directory(shm));
    testsupport::TemporaryDirectory other;
    const fs::path elsewhere = shm / ("quillon-move-" + other.path().filename().string());
    { std::ofstream(elsewhere) << "from another file system"; }
    LibraryFiles::moveIntoPlace(q(elsewhere), q(target));
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(testsupport::readFile(target), "from another file system");
}

TEST(LibraryFiles, PrivateFilesAreUserOnlyAndRemovedWithTheirFolder) {
    testsupport::TemporaryDirectory folder;
    const QString path = LibraryFiles::createPrivateFile(q(folder.path()), "Quillon-", "Quillon-X.m4a");
    struct stat file {}, parent {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &file), 0);
    ASSERT_EQ(::stat(fs::path(path.toStdString()).parent_path().c_str(), &parent), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(parent.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::path(path.toStdString()).parent_path().filename().string().starts_with("Quillon-"));
    LibraryFiles::removePrivateFile(path);
    EXPECT_TRUE(entries(folder.path()).empty());
}

TEST(LibraryFiles, OnlyRegularFilesStrictlyInsideTheOwnedFoldersCount) {
    testsupport::TemporaryDirectory folder;
    const auto media = folder / "Quillon" / "Media";
    const auto recoverable = folder / "Quillon" / "Recoverable Live Recordings";
    folder.write("Quillon/Media/Import-A.mp3", "a");
    folder.write("Quillon/Recoverable Live Recordings/Live-B.caf", "b");
    folder.write("Quillon/Media2/x.mp3", "outside");
    folder.write("Quillon/transcripts.json", "[]");
    folder.write("Quillon/Media/sub/nested.mp3", "nested");
    fs::create_symlink(folder / "Quillon" / "transcripts.json", media / "link-out.mp3");
    fs::create_symlink(media / "Import-A.mp3", folder / "link-in.mp3");
    const QStringList owned{q(media), q(recoverable)};

    struct Case {
        fs::path path;
        std::optional<fs::path> owned;
    };
    const std::vector<Case> cases = {
        {media / "Import-A.mp3", media / "Import-A.mp3"},
        {recoverable / "Live-B.caf", recoverable / "Live-B.caf"},
        {media / "sub" / "nested.mp3", media / "sub" / "nested.mp3"},
        {media / ".." / "transcripts.json", std::nullopt},
        {media / ".." / "Media" / "Import-A.mp3", media / "Import-A.mp3"},
        {folder / "Quillon" / "Media2" / "x.mp3", std::nullopt},
        {media / "link-out.mp3", std::nullopt},
        {folder / "link-in.mp3", media / "Import-A.mp3"}, // the library's file, never the link
        {media, std::nullopt},
        {media / "sub", std::nullopt},
        {media / "missing.mp3", std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.path.string());
        const auto found = LibraryFiles::ownedRegularFile(q(item.path), owned);
        EXPECT_EQ(found.has_value(), item.owned.has_value());
        if (found && item.owned)
            EXPECT_EQ(fs::path(found->toStdString()), fs::canonical(*item.owned));
    }
}
