#pragma once

#include <filesystem>
#include <stop_token>

namespace platform::archive {

/// The exclusive hold on installing into one destination folder. Two copies of the application
/// may share a data folder, and each installation removes the unpacking folders it finds beside
/// its destination and swaps its own folder in: without the hold, one installation would sweep
/// away the folder another is still unpacking into. Every installation into a destination, in
/// this process or in another, holds its lock from before it touches anything beside the
/// destination until its content is in place.
///
/// The lock is an advisory `flock` on a hidden file beside the destination ("." + its name +
/// ".lock"), which the system drops when its holder ends however it ends: a crashed
/// installation never blocks the next one. The file itself stays.
class InstallationLock {
  public:
    /// Creates the destination's parent folder and the lock file when missing and waits until no
    /// other installation holds the lock. Throws ArchiveError: `cancelled` when `stop` ends the
    /// wait, `writeFailed` when the lock file cannot be made or locked.
    explicit InstallationLock(const std::filesystem::path &destination, std::stop_token stop = {});
    InstallationLock(InstallationLock &&other) noexcept;
    InstallationLock &operator=(InstallationLock &&other) noexcept;
    InstallationLock(const InstallationLock &) = delete;
    InstallationLock &operator=(const InstallationLock &) = delete;
    ~InstallationLock(); ///< releases the lock

    /// The destination, normalized: no trailing separator, no "." or ".." components.
    const std::filesystem::path &destination() const { return destination_; }
    /// True when another installation held the lock when this one asked for it.
    bool waited() const { return waited_; }

    /// The destination as the lock and the installation name it.
    static std::filesystem::path normalized(const std::filesystem::path &destination);
    /// The file whose lock stands for `destination`.
    static std::filesystem::path lockFileOf(const std::filesystem::path &destination);

  private:
    void release() noexcept;

    std::filesystem::path destination_;
    int fd_ = -1;
    bool waited_ = false;
};

} // namespace platform::archive
