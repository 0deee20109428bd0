#pragma once

#include "platform/archive/ArchiveError.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace platform::archive {

/// Unpacks downloaded archives (tar with any common compression, ZIP) into a folder, refusing
/// every entry that could write outside it: absolute names, ".." components, links whose target
/// leaves the folder, writes through a link that an earlier entry made, and special files.
/// Permission bits are kept (so programs stay executable) without set-id bits; owners are not.
class Unpacker {
  public:
    /// Unpacks every entry of `archive` below `destination`, creating the folder when missing.
    /// Throws ArchiveError; on failure the folder may hold the entries unpacked so far, and the
    /// caller removes it.
    static void extract(const std::filesystem::path &archive, const std::filesystem::path &destination,
                        std::stop_token stop = {});

    /// The path an entry name stands for below `destination`, or nothing when the name is empty,
    /// absolute or climbs out with "..". Compares whole components after normalization.
    static std::optional<std::filesystem::path> placeBelow(const std::filesystem::path &destination,
                                                           const std::string &entryName);
};

} // namespace platform::archive
