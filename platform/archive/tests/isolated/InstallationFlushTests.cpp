// The order in which an installation reaches the disk. A power cut cannot be made in a test, so
// this executable stands between the installation and the C library: it records every flush and
// rename the installation asks for, with whether the completion mark existed at that moment, and
// then lets the call through. Replacing C library functions is process-wide, hence its own
// executable.
#include "platform/archive/StagedInstallation.h"

#include "testing/ArchiveBuilder.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test stages an installation, turns recording on around one commit step, then checks the
// order of the recorded calls. The five replaced C functions each record a Call and then forward
// to the next definition of the same name. The recorder shares a mutex-guarded list, an on/off
// flag and the watched mark path with the Recording guard, which clears the list and sets the mark
// before turning recording on. The checks search the list by index with find and flushOf, so a
// smaller index means an earlier call.
struct Call {
    std::string what; ///< "fsync", "syncfs" or "rename"
    std::string path; ///< what was flushed, or the renamed path
    std::string to;   ///< where a rename put it
    // Set by record, not by the caller: whether the watched mark was present when the call was
    // made.
    bool markExisted = false;
};

// Guards recorded, recording and watchedMark, since the replaced functions may be called from any
// thread.
std::mutex recordMutex;
std::vector<Call> recorded;
// False outside a Recording, so calls made while the test sets up or checks are not kept.
bool recording = false;
/// The completion mark the test watches; checked at every recorded call.
fs::path watchedMark;

// An empty path means no mark is watched. lstat counts a mark that is itself a symlink as present.
bool markExists() {
    struct stat status {};
    return !watchedMark.empty() && ::lstat(watchedMark.c_str(), &status) == 0;
}

// /proc/self/fd links name the resolved path, which is why the tests canonicalise their base.
// readlink writes no terminator, so the returned length bounds the string. A failed lookup gives
// an empty path, which no entry matches.
std::string pathOfDescriptor(int fd) {
    char target[PATH_MAX];
    const auto length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, std::size_t(length));
}

// The flag is read under the lock, so a call racing with stop is either fully recorded or not at
// all.
void record(Call call) {
    std::lock_guard hold(recordMutex);
    if (!recording) return;
    call.markExisted = markExists();
    recorded.push_back(std::move(call));
}

// RTLD_NEXT finds the definition that comes after this executable in lookup order, normally the C
// library's, so forwarding never reenters these replacements.
template <typename Function> Function *next(const char *name) {
    return reinterpret_cast<Function *>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd) {
    record({"fsync", pathOfDescriptor(fd), {}});
    return next<int(int)>("fsync")(fd);
}

// Recorded under the name "fsync" so that flushOf treats a data-only flush like a full one.
int fdatasync(int fd) {
    record({"fsync", pathOfDescriptor(fd), {}});
    return next<int(int)>("fdatasync")(fd);
}

// The recorded path is one file on the flushed file system; the first test accepts such a call in
// place of flushing each entry.
int syncfs(int fd) noexcept {
    record({"syncfs", pathOfDescriptor(fd), {}});
    return next<int(int)>("syncfs")(fd);
}

// Recorded before the real call, so a failing call is still listed and markExisted shows the state
// before it.
int rename(const char *from, const char *to) noexcept {
    record({"rename", from, to});
    return next<int(const char *, const char *)>("rename")(from, to);
}

// The paths are kept as passed, without resolving them against the folder descriptors, so only
// absolute paths can match the tests' comparisons.
int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept {
    record({"rename", from, to});
    return next<int(int, const char *, int, const char *, unsigned int)>("renameat2")(fromFolder, from, toFolder, to,
                                                                                      flags);
}

} // extern "C"

namespace {

using platform::archive::StagedInstallation;
using testsupport::ArchiveBuilder;

/// Records the calls of one installation step.
class Recording {
  public:
    // The list is cleared before recording is switched on, so nothing left from an earlier step
    // shows up.
    explicit Recording(fs::path mark) {
        std::lock_guard hold(recordMutex);
        recorded.clear();
        watchedMark = std::move(mark);
        recording = true;
    }
    // Also stops recording when an ASSERT leaves the test early.
    ~Recording() { stop(); }
    // Returns a copy taken under the lock; later calls are no longer added to it.
    std::vector<Call> stop() {
        std::lock_guard hold(recordMutex);
        recording = false;
        return recorded;
    }
};

/// The first call at or after `from` that `matches`; the end when there is none.
template <typename Matches> std::size_t find(const std::vector<Call> &calls, std::size_t from, Matches matches) {
    for (std::size_t index = from; index < calls.size(); ++index)
        if (matches(calls[index])) return index;
    // "Not found" is calls.size(), so checks compare results with the size.
    return calls.size();
}

std::size_t flushOf(const std::vector<Call> &calls, std::size_t from, const fs::path &path) {
    // Only exact string matches count, which is why the paths must be resolved the same way the
    // system resolves them.
    return find(calls, from, [&](const Call &call) { return call.what == "fsync" && call.path == path.string(); });
}

std::string listing(const std::vector<Call> &calls) {
    std::string text;
    for (const auto &call : calls)
        text += call.what + " " + call.path + (call.to.empty() ? "" : " -> " + call.to) +
                (call.markExisted ? " (marked)" : "") + "\n";
    return text;
}

/// Every file and folder below `folder`, itself included, as paths below `folder`.
std::vector<fs::path> entriesBelow(const fs::path &folder) {
    std::vector<fs::path> entries{folder};
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // Symlinks are left out, so no flush is demanded for them. The mark is left out because
        // its flush is checked on its own.
        if (!entry.is_symlink() && entry.path().filename() != StagedInstallation::completionMarkName)
            entries.push_back(entry.path());
    }
    return entries;
}

ArchiveBuilder release() {
    // Covers folders, an executable, a plain file, a symlink and a file with no permission bits at
    // all.
    return ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
        .directory("build/")
        .directory("build/bin/")
        .file("build/bin/llama-cli", "program", 0755)
        .file("build/bin/libggml.so", "library")
        .symlink("build/bin/libggml.so.0", "libggml.so")
        .file("build/private", "nobody may read this", 0);
}

// The staged folder replaces an installation that is already complete. Every unpacked entry must
// be flushed while no mark exists; then the mark, then its folder; then the folder is renamed over
// the runtime, and the runtime's parent is flushed after that.
TEST(InstallationFlush, AFolderPutInPlaceIsOnDiskBeforeItsMarkAndTheMarkBeforeTheSwap) {
    testsupport::TemporaryDirectory work;
    // The system names flushed files by their resolved paths.
    const auto base = fs::canonical(work.path());
    const auto archive = release().writeTo(base / "release.tar.gz");
    const auto runtime = base / "install" / "llama-runtime";
    fs::create_directories(runtime);
    std::ofstream(runtime / "old") << "old runtime";
    StagedInstallation::markComplete(runtime);

    StagedInstallation staged(archive, runtime);
    const fs::path folder = staged.folder();
    // Taken before commit, so it lists what was unpacked, not what commit adds.
    const auto unpacked = entriesBelow(folder);
    Recording recording(folder / StagedInstallation::completionMarkName);
    staged.commit();
    const auto calls = recording.stop();
    SCOPED_TRACE(listing(calls));

    const std::size_t mark = flushOf(calls, 0, folder / StagedInstallation::completionMarkName);
    ASSERT_LT(mark, calls.size()) << "the mark is flushed";
    // A syncfs before the mark's flush covers every file, so then only the folder's own flush is
    // demanded.
    const bool flushedWhole = find(calls, 0, [](const Call &call) { return call.what == "syncfs"; }) < mark;
    for (const auto &entry : unpacked) {
        if (flushedWhole && entry != folder) continue;
        const auto flushed = flushOf(calls, 0, entry);
        EXPECT_LT(flushed, mark) << entry << " is flushed before the mark";
        if (flushed < calls.size()) {
            EXPECT_FALSE(calls[flushed].markExisted) << entry << " is flushed before the mark is written";
        }
    }
    // The search starts after the mark's flush, so an earlier flush of the folder does not count
    // here.
    const std::size_t markEntry = flushOf(calls, mark + 1, folder);
    EXPECT_LT(markEntry, calls.size()) << "the folder that holds the mark is flushed after it";
    const std::size_t swap = find(calls, 0, [&](const Call &call) {
        return call.what == "rename" && call.path == folder.string() && call.to == runtime.string();
    });
    ASSERT_LT(swap, calls.size()) << "the folder is put in place";
    EXPECT_LT(markEntry, swap);
    // The rename only lasts once the folder that holds the new name is flushed.
    EXPECT_LT(flushOf(calls, swap + 1, runtime.parent_path()), calls.size()) << "the swap is flushed";

    EXPECT_TRUE(StagedInstallation::isComplete(runtime));
    EXPECT_FALSE(fs::exists(runtime / "old"));
}

// Entries are moved into a shared bin folder that keeps unrelated files. The old mark must be
// removed and flushed before the first move, the moves flushed before the new mark, and the mark's
// folder flushed last.
TEST(InstallationFlush, ProgramsMovedIntoAFolderAreOnDiskBeforeItsNewMark) {
    testsupport::TemporaryDirectory work;
    const auto base = fs::canonical(work.path());
    const auto archive = ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
                             .directory("uv-x86_64-unknown-linux-gnu/")
                             .file("uv-x86_64-unknown-linux-gnu/uv", "new uv", 0755)
                             .file("uv-x86_64-unknown-linux-gnu/uvx", "new uvx", 0755)
                             .writeTo(base / "uv.tar.gz");
    // A bin folder that holds more than uv, with an older uv installed and marked.
    const auto bin = base / "engine" / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "uv") << "old uv";
    std::ofstream(bin / "python3") << "kept";
    StagedInstallation::markComplete(bin);

    StagedInstallation staged(archive, bin);
    const auto programs = staged.folder() / "uv-x86_64-unknown-linux-gnu";
    // Includes the programs folder itself, so it too must be flushed before any move.
    const auto unpacked = entriesBelow(programs);
    Recording recording(bin / StagedInstallation::completionMarkName);
    staged.commitEntries(programs);
    const auto calls = recording.stop();
    SCOPED_TRACE(listing(calls));

    const auto isMove = [&](const Call &call) {
        // Any rename into bin counts, whatever its source.
        return call.what == "rename" && fs::path(call.to).parent_path() == bin;
    };
    const std::size_t firstMove = find(calls, 0, isMove);
    ASSERT_LT(firstMove, calls.size()) << "the programs are moved in";
    for (const auto &entry : unpacked) {
        const auto flushed = flushOf(calls, 0, entry);
        EXPECT_LT(flushed, firstMove) << entry << " is flushed before it is moved in";
    }
    // The old mark is gone from the disk before anything of the old set is replaced.
    const std::size_t unmarked = flushOf(calls, 0, bin);
    EXPECT_LT(unmarked, firstMove);
    if (unmarked < calls.size()) {
        EXPECT_FALSE(calls[unmarked].markExisted);
    }
    std::size_t lastMove = firstMove;
    // Example: moves at 5, 6 and 9; index goes 5, 6, 9, then the search from 10 finds none and the
    // loop stops, leaving lastMove at 9.
    for (std::size_t index = firstMove; index < calls.size(); index = find(calls, index + 1, isMove))
        lastMove = index;
    const std::size_t moved = flushOf(calls, lastMove + 1, bin);
    ASSERT_LT(moved, calls.size()) << "the moves are flushed";
    EXPECT_FALSE(calls[moved].markExisted) << "before the mark is written";
    // Searched only after the moves' flush, so the mark is written after everything it vouches
    // for.
    const std::size_t mark = flushOf(calls, moved + 1, bin / StagedInstallation::completionMarkName);
    ASSERT_LT(mark, calls.size()) << "the mark is flushed";
    EXPECT_LT(flushOf(calls, mark + 1, bin), calls.size()) << "the folder that holds the mark is flushed after it";

    EXPECT_TRUE(StagedInstallation::isComplete(bin));
    std::ifstream uv(bin / "uv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(uv), {}), "new uv");
    // Unrelated files in bin must survive the commit.
    EXPECT_TRUE(fs::exists(bin / "python3"));
}

} // namespace
