#pragma once

#include <cstdint>
#include <filesystem>

struct AVFormatContext;
struct AVStream;

namespace platform::media {

/// A media file opened for reading its packets, every track described: the part of reading that
/// the media layer's stream readers share. Used inside the media layer only.
class MediaInput {
public:
    /// Opens `path` and reads what FFmpeg needs to describe each track. Throws MediaError
    /// (openFailed) when the file cannot be read as media.
    explicit MediaInput(const std::filesystem::path &path);
    ~MediaInput();
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;

    AVFormatContext *context() const { return context_; }

    /// A track a player plays: sound or picture, but not a cover picture stored as a video track.
    static bool isSoundOrPicture(const AVStream &stream);
    /// The earliest start of a track that `isSoundOrPicture`, in AV_TIME_BASE units; 0 when none
    /// states where it starts.
    int64_t earliestStart() const;

private:
    AVFormatContext *context_ = nullptr;
};

} // namespace platform::media
