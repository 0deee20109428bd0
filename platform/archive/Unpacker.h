#pragma once

#include "platform/archive/ArchiveError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace platform::archive {

/// How much an archive may unpack to. A small download can expand to far more than the disk
/// holds, so every caller states what its archive can reasonably take.
struct UnpackLimits {
    /// Bytes of all entries together, as far as each entry's data reaches (holes included).
    std::uintmax_t totalBytes = std::uintmax_t(4) << 30;
    /// Entries of every kind, folders and links included.
    std::size_t entries = 100'000;
};

/// Unpacks downloaded archives (tar with any common compression, ZIP) into a folder, refusing
/// every entry that could write or point outside it: absolute names, ".." components, links
/// whose target, resolved against what is already unpacked (links included), leaves the folder,
/// writes through a link that an earlier entry made, special files, and anything but a folder
/// named as the folder itself ("." or "a/..").
/// Permission bits are kept so that programs stay executable, but never more than 0755 for
/// folders and programs and 0644 for other files (no set-id, sticky, group or world write),
/// and folders always open to their owner; owners are not kept.
class Unpacker {
  public:
    /// Unpacks every entry of `archive` below `destination`, creating the folder when missing.
    /// Throws ArchiveError; on failure the folder may hold the entries unpacked so far, and the
    /// caller removes it (StagedInstallation does).
    static void extract(const std::filesystem::path &archive, const std::filesystem::path &destination,
                        std::stop_token stop = {}, const UnpackLimits &limits = {});

    /// The path an entry name stands for below `destination` (`destination` itself for every
    /// spelling of the folder, such as "./" or "a/.."), or nothing when the name is empty,
    /// absolute or climbs out with "..". Compares whole components after normalization.
    static std::optional<std::filesystem::path> placeBelow(const std::filesystem::path &destination,
                                                           const std::string &entryName);

    /// Whether the link target `target`, read from a link in the folder `linkFolder` (relative to
    /// `root`), leads to a place inside `root` once every link already below `root` is followed.
    /// A ".." after a name that does not exist yet is refused: what a later entry puts there
    /// would decide where it leads.
    static bool linkStaysInside(const std::filesystem::path &root, const std::filesystem::path &linkFolder,
                                const std::string &target);
};

} // namespace platform::archive
