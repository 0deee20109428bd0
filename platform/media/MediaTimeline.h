#pragma once

#include <filesystem>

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

    /// Reads the container's header and what FFmpeg reads to describe each track. Throws
    /// MediaError (openFailed) when the file cannot be read as media.
    static MediaTimeline of(const std::filesystem::path &path);
};

} // namespace platform::media
