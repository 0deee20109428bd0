#pragma once

#include "Murmelo/Options/ChunkingStrategy.h"
#include "Murmelo/Options/DecodingTask.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// The settings of one transcription call. A plain value: the stages read it, nothing checks it.
/// A default-constructed value holds every default; `make` applies the three defaults that depend
/// on other arguments (detectLanguage, suppressTokens, concurrentWorkerCount).
struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<std::string> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int64_t temperatureFallbackCount = 5;
    int64_t sampleLength = 224;
    int64_t topK = 5;
    bool usePrefillPrompt = true;
    bool detectLanguage = false;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int64_t> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<int64_t>> promptTokens;
    std::optional<std::vector<int64_t>> prefixTokens;
    bool suppressBlank = false;
    std::vector<int64_t> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    int64_t concurrentWorkerCount = 16;
    std::optional<ChunkingStrategy> chunkingStrategy;

    /// The initializer's arguments: the fields, except that three of them may be left out.
    struct Arguments {
        bool verbose = false;
        DecodingTask task = DecodingTask::transcribe;
        std::optional<std::string> language = {};
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        int64_t temperatureFallbackCount = 5;
        int64_t sampleLength = 224;
        int64_t topK = 5;
        bool usePrefillPrompt = true;
        std::optional<bool> detectLanguage = {};
        bool skipSpecialTokens = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        std::optional<float> maxInitialTimestamp = {};
        std::optional<int64_t> maxWindowSeek = {};
        std::vector<float> clipTimestamps = {};
        float windowClipTime = 1.0f;
        std::optional<std::vector<int64_t>> promptTokens = {};
        std::optional<std::vector<int64_t>> prefixTokens = {};
        bool suppressBlank = false;
        std::optional<std::vector<int64_t>> suppressTokens = {};
        std::optional<float> compressionRatioThreshold = 2.4f;
        std::optional<float> logProbThreshold = -1.0f;
        std::optional<float> firstTokenLogProbThreshold = -1.5f;
        std::optional<float> noSpeechThreshold = 0.6f;
        std::optional<int64_t> concurrentWorkerCount = {};
        std::optional<ChunkingStrategy> chunkingStrategy = {};
    };

    /// Absent detectLanguage becomes !usePrefillPrompt, absent suppressTokens an empty list and
    /// absent concurrentWorkerCount 16; everything else is stored as given.
    static DecodingOptions make(Arguments arguments);

    bool operator==(const DecodingOptions &) const = default;
};

void to_json(nlohmann::json &json, const DecodingOptions &options);
/// Every non-optional key is required; optional keys may be missing or null. Nothing is normalised.
void from_json(const nlohmann::json &json, DecodingOptions &options);

} // namespace murmelo
