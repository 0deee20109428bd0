#pragma once

#include "platform/archive/Unpacker.h"

#include <filesystem>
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
/// The completion mark tells a folder installed this way from one that an older, interrupted
/// installation left half-written: callers count a folder as installed only when it carries it.
class StagedInstallation {
  public:
    /// Unpacks `archive` into a new folder beside `destination` (its parent is created when
    /// missing). Throws ArchiveError, with the new folder already removed.
    StagedInstallation(const std::filesystem::path &archive, const std::filesystem::path &destination,
                       std::stop_token stop = {}, const UnpackLimits &limits = {});
    /// Removes the unpacked folder unless it was committed.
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

    /// Whether `folder` carries the completion mark (a regular file, not a link to one).
    static bool isComplete(const std::filesystem::path &folder);
    /// Writes the completion mark into `folder`, replacing whatever has its name there.
    /// Throws ArchiveError (writeFailed).
    static void markComplete(const std::filesystem::path &folder);
    /// The mark's name: hidden, so searches of an installed folder pass over it.
    static constexpr const char *completionMarkName = ".installation-complete";

  private:
    std::filesystem::path destination_;
    std::filesystem::path folder_;
    bool committed_ = false;
};

} // namespace platform::archive
