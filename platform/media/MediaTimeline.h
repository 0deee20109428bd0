#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::media {

/// Where a media file's sound and picture sit on the timestamps it stores, as far as a player
/// that takes them literally sees it. Read from the container without decoding anything.
///
/// Only sound and picture tracks count; cover pictures, subtitles and data do not.
struct MediaTimeline {
    /// The file has sound or a picture at all.
    bool hasTracks = false;
    /// At least one track states its own length. Matroska and WebM state only the whole file's
    /// length, never a track's.
    bool tracksStateLength = false;
    /// The earliest start of a track, in seconds: 0 for nearly every file, a little for MP3's and
    /// Opus's encoder delay, and wherever the broadcast clock stood for a transport stream
    /// (recordings start at a second or two, or at 1000 s and more).
    double startSeconds = 0;
    /// FFmpeg's name of the reader that took the file ("mp3" for every bare MPEG audio stream,
    /// "matroska,webm", …) and of each sound track's codec ("mp2", "aac", …): what a player's
    /// own faults depend on.
    std::string containerName;
    std::vector<std::string> soundCodecs;

    /// Reads the container's header and what FFmpeg reads to describe each track. Throws
    /// MediaError (openFailed) when the file cannot be read as media.
    static MediaTimeline of(const std::filesystem::path &path);
};

} // namespace platform::media
