#pragma once

#include "platform/media/AudioComposition.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

namespace platform::media {

/// Writes the audio of a composition as an M4A file: AAC (FFmpeg's native encoder) in an MPEG-4
/// audio container. Every segment is decoded, converted to the output format and placed at its
/// start time; gaps become silence.
///
/// The output takes the first segment's sample rate when AAC supports it (44100 Hz otherwise)
/// and the largest channel count of the segments, at most two.
///
/// The file is written beside the destination under a temporary name and renamed over the
/// destination only when it is complete, so a failed or cancelled export never leaves a partial
/// file and never destroys an existing one.
///
/// `run` blocks its caller; `cancel` may be called from any thread at any time, also before the
/// run starts (the run then ends as cancelled without writing anything).
class AssetExporter {
public:
    enum class Status { waiting, exporting, completed, failed, cancelled };

    explicit AssetExporter(AudioComposition composition);
    AssetExporter(const AssetExporter &) = delete;
    AssetExporter &operator=(const AssetExporter &) = delete;

    /// Exports to `destination` and returns how it ended: completed, failed (see `errorText`) or
    /// cancelled (by `cancel` or by `stop`). `progress` is called on the caller's thread with
    /// values from 0 to 1. Call once.
    Status run(const std::filesystem::path &destination, std::stop_token stop = {},
               const std::function<void(double)> &progress = {});

    void cancel();
    Status status() const;
    /// Why the export failed; empty unless the status is failed.
    std::string errorText() const;

    const AudioComposition &composition() const { return composition_; }

    /// The sample rates the AAC encoder accepts.
    static bool isSupportedSampleRate(int sampleRate);

private:
    void finish(Status status, std::string error = {});

    AudioComposition composition_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    Status status_ = Status::waiting;
    std::string error_;
};

} // namespace platform::media
