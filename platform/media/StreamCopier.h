#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace platform::media {

/// Copies the sound and picture of a media file into another container without decoding them:
/// the same coded packets, in a container that states what the first one left out (each track's
/// length). Every timestamp moves by the same amount, so that the earliest track starts at 0 and
/// the tracks keep their places relative to each other.
///
/// Sound and picture tracks are copied with their default-track marks; cover pictures, subtitles,
/// data and attachments are left out.
struct StreamCopier {
    /// The container a copy was written in.
    struct Container {
        std::string name;      ///< FFmpeg's name of the muxer, as given
        std::string extension; ///< the container's usual file name extension, without the dot
    };

    /// Writes the copy of `source` to `destination` in the first of `containers` (FFmpeg muxer
    /// names, "mp4", "mov", "ogg", …) that takes every track, and returns that container. Blocks
    /// its caller; returns none when `stop` was requested. Throws MediaError: openFailed when
    /// `source` cannot be read, noAudioStream when it has neither sound nor picture,
    /// formatUnsupported when no container takes its tracks, decodeFailed when a read or a write
    /// fails. A copy that does not finish, for whatever reason, leaves no file at `destination`.
    static std::optional<Container> copy(const std::filesystem::path &source, const std::filesystem::path &destination,
                                         const std::vector<std::string> &containers, std::stop_token stop = {});
};

} // namespace platform::media
