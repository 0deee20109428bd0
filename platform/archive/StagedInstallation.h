#pragma once

#include "platform/archive/InstallationLock.h"
#include "platform/archive/Unpacker.h"

#include <filesystem>
#include <optional>
#include <stop_token>

namespace platform::archive {

/// Puts what a downloaded archive holds in place whole or not at all.
///
/// The archive is unpacked into a fresh hidden folder beside the destination, where the caller
/// checks it; `commit` then marks it complete and swaps it with the destination in one rename.
/// Every way out before that (a refused entry, a full disk, a cancellation, a failed check)
/// removes the fresh folder and leaves the destination as it was. A crash cannot clean up, so
/// the next installation into the same destination removes what an interrupted one left.
///
/// An installation holds the destination's InstallationLock from before it looks for leftovers
/// until it is destroyed, so a second installation into the same destination (another copy of
/// the application, say) waits instead of removing the folder this one unpacks into.
///
/// The completion mark tells a folder installed this way from one that an older, interrupted
/// installation left half-written: callers count a folder as installed only when it carries it.
/// Everything unpacked is on the disk before the mark is written, and the mark before the
/// folder is put in place, so that after a power cut a marked folder is a whole one.
class StagedInstallation {
  public:
    /// Takes the destination's lock (waiting for another installation to end), then unpacks
    /// `archive` into a new folder beside `destination` (its parent is created when missing).
    /// Throws ArchiveError, with the new folder already removed.
    StagedInstallation(const std::filesystem::path &archive, const std::filesystem::path &destination,
                       std::stop_token stop = {}, const UnpackLimits &limits = {});
    /// The same under a lock the caller holds, for a caller that puts the archive beside the
    /// destination itself and so must hold the lock from before that until it has removed it
    /// again. The lock must outlive the installation.
    StagedInstallation(const std::filesystem::path &archive, const InstallationLock &heldLock,
                       std::stop_token stop = {}, const UnpackLimits &limits = {});
    /// Removes the unpacked folder unless it was committed, then releases a lock it took itself.
    ~StagedInstallation();
    StagedInstallation(const StagedInstallation &) = delete;
    StagedInstallation &operator=(const StagedInstallation &) = delete;

    /// The folder the archive was unpacked into, to be checked before `commit`.
    const std::filesystem::path &folder() const { return folder_; }

    /// Marks `content` (the unpacked folder, or a folder below it) complete and puts it in place
    /// of the destination with one rename; the destination's previous content is removed after.
    /// Throws ArchiveError (writeFailed) and then leaves the destination as it was.
    void commit(const std::filesystem::path &content);
    void commit() { commit(folder_); }

    /// For a destination folder that holds more than what the archive brings: moves each entry
    /// of `content` (a folder below the unpacked one) into the destination, replacing an entry of
    /// the same name, and marks the destination complete. The mark is gone from the first move
    /// until the last one is done, so an interrupted commit counts as no installation. Throws
    /// ArchiveError (writeFailed).
    void commitEntries(const std::filesystem::path &content);

    /// Whether `folder` carries the completion mark (a regular file, not a link to one).
    static bool isComplete(const std::filesystem::path &folder);
    /// Writes the completion mark into `folder`, replacing whatever has its name there, and
    /// flushes it and the folder to the disk. Throws ArchiveError (writeFailed).
    static void markComplete(const std::filesystem::path &folder);
    /// The mark's name: hidden, so searches of an installed folder pass over it.
    static constexpr const char *completionMarkName = ".installation-complete";

  private:
    void unpack(const std::filesystem::path &archive, std::stop_token stop, const UnpackLimits &limits);

    /// The lock this installation took itself; empty under a lock its caller holds.
    std::optional<InstallationLock> ownLock_;
    std::filesystem::path destination_;
    std::filesystem::path folder_;
    bool committed_ = false;
};

} // namespace platform::archive
