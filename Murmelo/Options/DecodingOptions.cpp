/*
 * Builds decoding options from initializer arguments, filling in the three defaults that depend on
 * other arguments, and writes and reads the options as JSON objects with one key per field.
 * Writing keeps every stored value, passing floats through fromFloat and optionals through
 * putOptional or putOptionalFloat. Reading requires every non-optional key and takes optional ones
 * through getOptional. The JSON round trip stores fields as they are, so the derived defaults of
 * make are applied only once, at construction.
 */
#include "Murmelo/Options/DecodingOptions.h"

#include "Murmelo/Options/JsonNumbers.h"

namespace murmelo {

// Takes the arguments by value so that the string and token lists can be moved into the result.
DecodingOptions DecodingOptions::make(Arguments a) {
    DecodingOptions o;
    o.verbose = a.verbose;
    o.task = a.task;
    o.language = std::move(a.language);
    o.temperature = a.temperature;
    o.temperatureIncrementOnFallback = a.temperatureIncrementOnFallback;
    o.temperatureFallbackCount = a.temperatureFallbackCount;
    o.sampleLength = a.sampleLength;
    o.topK = a.topK;
    o.usePrefillPrompt = a.usePrefillPrompt;
    // Derived from an earlier argument: with usePrefillPrompt false and no detectLanguage,
    // detectLanguage becomes true, and with the default usePrefillPrompt true it becomes false.
    o.detectLanguage = a.detectLanguage.value_or(!a.usePrefillPrompt);
    o.skipSpecialTokens = a.skipSpecialTokens;
    o.withoutTimestamps = a.withoutTimestamps;
    o.wordTimestamps = a.wordTimestamps;
    o.maxInitialTimestamp = a.maxInitialTimestamp;
    o.maxWindowSeek = a.maxWindowSeek;
    o.clipTimestamps = std::move(a.clipTimestamps);
    o.windowClipTime = a.windowClipTime;
    o.promptTokens = std::move(a.promptTokens);
    o.prefixTokens = std::move(a.prefixTokens);
    o.suppressBlank = a.suppressBlank;
    // A given list is kept as it is, even when empty, and an absent list means no suppressed
    // tokens.
    o.suppressTokens = a.suppressTokens ? std::move(*a.suppressTokens) : std::vector<int64_t>{};
    o.compressionRatioThreshold = a.compressionRatioThreshold;
    o.logProbThreshold = a.logProbThreshold;
    o.firstTokenLogProbThreshold = a.firstTokenLogProbThreshold;
    o.noSpeechThreshold = a.noSpeechThreshold;
    // An explicit 0 is stored as 0; only an absent value gives 16.
    o.concurrentWorkerCount = a.concurrentWorkerCount.value_or(16);
    o.chunkingStrategy = a.chunkingStrategy;
    return o;
}

void to_json(nlohmann::json &json, const DecodingOptions &o) {
    using namespace json_numbers;
    json = nlohmann::json::object();
    json["verbose"] = o.verbose;
    json["task"] = o.task;
    putOptional(json, "language", o.language);
    json["temperature"] = fromFloat(o.temperature);
    json["temperatureIncrementOnFallback"] = fromFloat(o.temperatureIncrementOnFallback);
    json["temperatureFallbackCount"] = o.temperatureFallbackCount;
    json["sampleLength"] = o.sampleLength;
    json["topK"] = o.topK;
    json["usePrefillPrompt"] = o.usePrefillPrompt;
    json["detectLanguage"] = o.detectLanguage;
    json["skipSpecialTokens"] = o.skipSpecialTokens;
    json["withoutTimestamps"] = o.withoutTimestamps;
    json["wordTimestamps"] = o.wordTimestamps;
    putOptionalFloat(json, "maxInitialTimestamp", o.maxInitialTimestamp);
    putOptional(json, "maxWindowSeek", o.maxWindowSeek);
    // Always written as an array, which is empty when there are no clip times.
    auto clips = nlohmann::json::array();
    for (float clip : o.clipTimestamps) clips.push_back(fromFloat(clip));
    json["clipTimestamps"] = std::move(clips);
    json["windowClipTime"] = fromFloat(o.windowClipTime);
    putOptional(json, "promptTokens", o.promptTokens);
    putOptional(json, "prefixTokens", o.prefixTokens);
    json["suppressBlank"] = o.suppressBlank;
    // Written as a plain list and never left out, since the field is not optional after make.
    json["suppressTokens"] = o.suppressTokens;
    putOptionalFloat(json, "compressionRatioThreshold", o.compressionRatioThreshold);
    putOptionalFloat(json, "logProbThreshold", o.logProbThreshold);
    putOptionalFloat(json, "firstTokenLogProbThreshold", o.firstTokenLogProbThreshold);
    putOptionalFloat(json, "noSpeechThreshold", o.noSpeechThreshold);
    json["concurrentWorkerCount"] = o.concurrentWorkerCount;
    // When present, written through the to_json of ChunkingStrategy as "none" or "vad".
    putOptional(json, "chunkingStrategy", o.chunkingStrategy);
}

void from_json(const nlohmann::json &json, DecodingOptions &options) {
    using json_numbers::getOptional;
    // Fills a fresh value and assigns it only at the end, so a missing or mistyped key throws and
    // leaves `options` as it was.
    DecodingOptions o;
    // json.at throws out_of_range for a missing required key.
    json.at("verbose").get_to(o.verbose);
    json.at("task").get_to(o.task);
    o.language = getOptional<std::string>(json, "language");
    json.at("temperature").get_to(o.temperature);
    json.at("temperatureIncrementOnFallback").get_to(o.temperatureIncrementOnFallback);
    json.at("temperatureFallbackCount").get_to(o.temperatureFallbackCount);
    json.at("sampleLength").get_to(o.sampleLength);
    json.at("topK").get_to(o.topK);
    json.at("usePrefillPrompt").get_to(o.usePrefillPrompt);
    // Read as stored, not recomputed from usePrefillPrompt as make would do.
    json.at("detectLanguage").get_to(o.detectLanguage);
    json.at("skipSpecialTokens").get_to(o.skipSpecialTokens);
    json.at("withoutTimestamps").get_to(o.withoutTimestamps);
    json.at("wordTimestamps").get_to(o.wordTimestamps);
    o.maxInitialTimestamp = getOptional<float>(json, "maxInitialTimestamp");
    o.maxWindowSeek = getOptional<int64_t>(json, "maxWindowSeek");
    json.at("clipTimestamps").get_to(o.clipTimestamps);
    json.at("windowClipTime").get_to(o.windowClipTime);
    o.promptTokens = getOptional<std::vector<int64_t>>(json, "promptTokens");
    o.prefixTokens = getOptional<std::vector<int64_t>>(json, "prefixTokens");
    json.at("suppressBlank").get_to(o.suppressBlank);
    // Required here even though make accepts it absent; an empty array is how that absence is
    // stored.
    json.at("suppressTokens").get_to(o.suppressTokens);
    o.compressionRatioThreshold = getOptional<float>(json, "compressionRatioThreshold");
    o.logProbThreshold = getOptional<float>(json, "logProbThreshold");
    o.firstTokenLogProbThreshold = getOptional<float>(json, "firstTokenLogProbThreshold");
    o.noSpeechThreshold = getOptional<float>(json, "noSpeechThreshold");
    // Required and read as stored, so the 16 from make is not applied here.
    json.at("concurrentWorkerCount").get_to(o.concurrentWorkerCount);
    o.chunkingStrategy = getOptional<ChunkingStrategy>(json, "chunkingStrategy");
    options = std::move(o);
}

} // namespace murmelo
