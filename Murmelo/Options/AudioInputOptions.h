#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace murmelo {

/// How the engine reads audio: which channels make the mono signal, and whether files are read
/// whole before transcription or transcribed while they are being read.
struct AudioInputOptions {
    /// Use exactly one channel, by zero-based index.
    struct SpecificChannel {
        int64_t index = 0;
        bool operator==(const SpecificChannel &) const = default;
    };
    /// Mix channels into one; an absent or empty list means every channel of the source.
    struct SumChannels {
        std::optional<std::vector<int64_t>> channels;
        bool operator==(const SumChannels &) const = default;
    };
    /// Default: every channel summed.
    using ChannelMode = std::variant<SumChannels, SpecificChannel>;

    /// Transcribe while the file is read in pieces of `chunkDurationSeconds`, with at most
    /// `maxBufferedChunks` chunks handed out and not yet finished.
    struct Incremental {
        double chunkDurationSeconds = 120.0;
        int64_t maxBufferedChunks = 2;
        bool operator==(const Incremental &) const = default;
    };
    /// Read the whole file first, then transcribe.
    struct FullFile {
        bool operator==(const FullFile &) const = default;
    };
    using AudioLoadingMode = std::variant<Incremental, FullFile>;

    ChannelMode channelMode = SumChannels{};
    AudioLoadingMode audioLoadingMode = Incremental{};

    AudioInputOptions() = default;
    AudioInputOptions(ChannelMode channelMode, AudioLoadingMode audioLoadingMode)
        : channelMode(std::move(channelMode)), audioLoadingMode(audioLoadingMode) {}
};

/// {"specificChannel": {"_0": i}} or {"sumChannels": {"_0": [..]}} ("_0" left out without a list).
/// Reading throws nlohmann::json::type_error "Invalid number of keys found, expected one." unless
/// exactly one of the two keys is present.
void to_json(nlohmann::json &json, const AudioInputOptions::ChannelMode &mode);
void from_json(const nlohmann::json &json, AudioInputOptions::ChannelMode &mode);

} // namespace murmelo

template <>
struct std::hash<murmelo::AudioInputOptions::SpecificChannel> {
    size_t operator()(const murmelo::AudioInputOptions::SpecificChannel &mode) const noexcept {
        return std::hash<int64_t>{}(mode.index);
    }
};

template <>
struct std::hash<murmelo::AudioInputOptions::SumChannels> {
    size_t operator()(const murmelo::AudioInputOptions::SumChannels &mode) const noexcept {
        if (!mode.channels) return 0x9e3779b9u;
        size_t seed = mode.channels->size() + 1;
        for (int64_t channel : *mode.channels) seed ^= std::hash<int64_t>{}(channel) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
        return seed;
    }
};
