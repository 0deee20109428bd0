#pragma once

#include "platform/media/MediaTime.h"

#include <filesystem>
#include <vector>

namespace platform::media {

/// Audio files laid out on one timeline, each played whole from its start time; the time between
/// them is silence. A plain value: building one reads nothing, so its arithmetic is tested alone.
/// `AssetExporter` turns it into a file.
class AudioComposition {
public:
    struct Segment {
        std::filesystem::path file;
        MediaTime start;
        MediaTime duration;
        bool operator==(const Segment &) const = default;
    };

    AudioComposition() = default;

    /// A composition of one whole file, its length read from the file's audio track. The track
    /// starts where it sounds when the file plays: a video's sound that starts after its picture
    /// comes after that much silence (`AudioFile::startFrame`).
    /// Throws MediaError when the file cannot be opened or has no audio track.
    static AudioComposition ofFile(const std::filesystem::path &file);
    /// The exact length of a file's audio track (frames at its own sample rate). Throws MediaError.
    static MediaTime durationOf(const std::filesystem::path &file);

    /// Places `file` after the last segment, `gap` after its end; the first segment starts at 0.
    void append(std::filesystem::path file, MediaTime duration, MediaTime gap = {});

    const std::vector<Segment> &segments() const { return segments_; }
    bool isEmpty() const { return segments_.empty(); }
    /// The end of the last segment (0 for an empty composition).
    MediaTime duration() const;

    bool operator==(const AudioComposition &) const = default;

private:
    std::vector<Segment> segments_;
};

} // namespace platform::media
