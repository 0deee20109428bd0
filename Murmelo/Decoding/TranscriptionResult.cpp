/*
 * Implements the locked result's accessors, the views derived from its segments and timings (flat
 * word list, per-segment log lines, the timings report) and the JSON conversions for both the
 * locked class and its lock-free struct twin. Each accessor goes through the property's Locked
 * wrapper. Each derived view first copies the segments or timings once and then works on that
 * copy, so its output reflects one consistent moment even while other threads modify the result.
 * The two to_json overloads share one template encoder. Reading builds a new shared object from
 * all five keys instead of filling an existing one.
 */
#include "Murmelo/Decoding/TranscriptionResult.h"

#include "Murmelo/Options/JsonNumbers.h"
#include "VentrixCore/Core/Logging.h"

#include <charconv>
#include <cstdio>

namespace murmelo {

// Stores straight into each value without taking its lock: no other thread can reach the object
// before the constructor returns.
TranscriptionResult::TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments,
                                         std::string language, TranscriptionTimings timings,
                                         std::optional<float> seekTime) {
    text_.value = std::move(text);
    segments_.value = std::move(segments);
    language_.value = std::move(language);
    timings_.value = timings;
    seekTime_.value = seekTime;
}

// A caller that reads a property and then sets it makes two separate holds of the lock, so a
// change made by another thread in between is overwritten; the modify form keeps a
// read-change-write under one hold.
std::string TranscriptionResult::text() const { return text_.get(); }
void TranscriptionResult::setText(std::string value) { text_.set(std::move(value)); }
void TranscriptionResult::modifyText(const std::function<void(std::string &)> &change) { text_.modify(change); }

std::vector<TranscriptionSegment> TranscriptionResult::segments() const { return segments_.get(); }
void TranscriptionResult::setSegments(std::vector<TranscriptionSegment> value) { segments_.set(std::move(value)); }
void TranscriptionResult::modifySegments(const std::function<void(std::vector<TranscriptionSegment> &)> &change) {
    segments_.modify(change);
}

std::string TranscriptionResult::language() const { return language_.get(); }
void TranscriptionResult::setLanguage(std::string value) { language_.set(std::move(value)); }
void TranscriptionResult::modifyLanguage(const std::function<void(std::string &)> &change) {
    language_.modify(change);
}

TranscriptionTimings TranscriptionResult::timings() const { return timings_.get(); }
void TranscriptionResult::setTimings(TranscriptionTimings value) { timings_.set(value); }
void TranscriptionResult::modifyTimings(const std::function<void(TranscriptionTimings &)> &change) {
    timings_.modify(change);
}

std::optional<float> TranscriptionResult::seekTime() const { return seekTime_.get(); }
void TranscriptionResult::setSeekTime(std::optional<float> value) { seekTime_.set(value); }
void TranscriptionResult::modifySeekTime(const std::function<void(std::optional<float> &)> &change) {
    seekTime_.modify(change);
}

// Takes one copy of the segments, then appends each segment's words; segments without a word list
// add nothing, so the result is empty when no segment carried word timings.
std::vector<WordTiming> TranscriptionResult::allWords() const {
    std::vector<WordTiming> words;
    for (const auto &segment : segments()) {
        if (segment.words) words.insert(words.end(), segment.words->begin(), segment.words->end());
    }
    return words;
}

namespace {

// Formats one double into a 128-byte buffer; snprintf cuts any longer output to 127 characters.
std::string printf2(const char *format, double value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The shortest form that reads back as the same double, always with a fractional part.
std::string shortestWithFraction(double value) {
    // std::to_chars without a precision gives the shortest text that reads back as the same value,
    // e.g. 3.0 gives "3", which gets ".0" appended to become "3.0"; "2.5", "1e+20", "inf" and
    // "nan" already contain one of the searched characters and stay as they are.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".einfa") == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::vector<std::string> TranscriptionResult::segmentLogLines() const {
    std::vector<std::string> lines;
    // The index is the position in this copy of the list, not the segment's id; times print with
    // two decimals, so a start of 1.236 shows as 1.24.
    const auto all = segments();
    for (size_t i = 0; i < all.size(); ++i) {
        lines.push_back("[Segment " + std::to_string(i) + "] [" + printf2("%.2f", all[i].start) + " --> " +
                        printf2("%.2f", all[i].end) + "] " + all[i].text);
    }
    return lines;
}

std::string TranscriptionResult::timingsReport() const {
    const auto t = timings();
    size_t totalTokens = 0;
    for (const auto &segment : segments()) totalTokens += segment.tokens.size();
    // The larger of the loop and pipeline times, scaled by 1000 from seconds, is the total passed
    // to every stage line; the token count above sums the token lists of one copy of the segments.
    const double full = std::max(t.decodingLoop, t.fullPipeline) * 1000;
    auto stage = [&](double seconds, double runs) { return ventrix::Logging::formatTiming(seconds, runs, full); };
    auto seconds = [](double value) { return printf2("%.2f", value) + " seconds"; };
    // The windowing line reports windowing time minus word-timestamp time, which has its own line.
    // The per-window average and the speed factor divide by the audio-processing run count and by
    // the real-time factor, so a zero there yields an infinite or NaN figure rather than an error.
    const std::vector<std::string> lines = {
        "---- Transcription Timings ----",
        "Audio Load:          " + stage(t.audioLoading, 1),
        "Audio Processing:    " + stage(t.audioProcessing, t.totalAudioProcessingRuns),
        "Mels:                " + stage(t.logmels, t.totalLogmelRuns),
        "Encoding:            " + stage(t.encoding, t.totalEncodingRuns),
        "Matrices Init:       " + stage(t.decodingInit, 1),
        "Decoding:            " + stage(t.decodingPredictions, t.totalDecodingLoops),
        "Non-inference:       " + stage(t.decodingNonPrediction, t.totalDecodingLoops),
        "- Logit Filtering:   " + stage(t.decodingFiltering, t.totalDecodingLoops),
        "- Sampling:          " + stage(t.decodingSampling, t.totalDecodingLoops),
        "- Kv Caching:        " + stage(t.decodingKvCaching, t.totalKVUpdateRuns),
        "- Word Timestamps:   " + stage(t.decodingWordTimestamps, t.totalTimestampAlignmentRuns),
        "- Windowing:         " + stage(t.decodingWindowing - t.decodingWordTimestamps, t.totalDecodingWindows),
        "Fallbacks:           " + stage(t.decodingFallback, t.totalDecodingFallbacks),
        "Decoding Full Loop:  " + stage(t.decodingLoop, t.totalDecodingLoops),
        "-------------------------------",
        "Model Load Time:               " + seconds(t.modelLoading),
        "- Prewarm:                     " + seconds(t.prewarmLoadTime),
        "- Encoder:                     " + seconds(t.encoderLoadTime),
        "- Decoder:                     " + seconds(t.decoderLoadTime),
        "- Tokenizer:                   " + seconds(t.tokenizerLoadTime),
        "Inference Duration (Global):   " + seconds(t.fullPipeline),
        "- Decoding Loop (Avg/window):  " + seconds(t.decodingLoop / t.totalAudioProcessingRuns),
        "- Audio Windows:               " + printf2("%.2f", t.totalAudioProcessingRuns),
        "Time to first token:           " + seconds(t.firstTokenTime - t.pipelineStart),
        "Total Tokens:                  " + std::to_string(totalTokens),
        "Tokens per Second:             " + printf2("%.2f", t.tokensPerSecond()) + " tok/s",
        "Real Time Factor:              " + printf2("%.3f", t.realTimeFactor()),
        "Speed Factor:                  " + printf2("%.3f", 1 / t.realTimeFactor()),
        "Fallbacks:                     " + shortestWithFraction(t.totalDecodingFallbacks),
    };
    std::string report;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) report += '\n';
        report += lines[i];
    }
    return report;
}

void TranscriptionResult::logSegments() const {
    for (const auto &line : segmentLogLines()) ventrix::Logging::debug(line);
}

void TranscriptionResult::logTimings() const {
    ventrix::Logging::info(timingsReport());
}

namespace {

// Shared by both JSON flavours; with ordered_json the keys come out in the order written here:
// text, segments, language, timings, seekTime. Each property is read under its own lock at a
// different moment, so if another thread is writing, the five values need not come from one
// instant.
template <typename Json> void encode(Json &json, const TranscriptionResult &result) {
    const auto seekTime = result.seekTime();
    json = Json::object();
    json["text"] = result.text();
    json["segments"] = result.segments();
    json["language"] = result.language();
    json["timings"] = result.timings();
    // Both arms are built as Json so the conditional expression has a single type.
    json["seekTime"] = seekTime ? Json(json_numbers::fromFloat(*seekTime)) : Json(nullptr);
}

} // namespace

void to_json(nlohmann::json &json, const TranscriptionResult &result) {
    encode(json, result);
}
void to_json(nlohmann::ordered_json &json, const TranscriptionResult &result) {
    encode(json, result);
}

// Every key goes through at(), so a missing key throws nlohmann's out_of_range; "seekTime" must be
// present but may be null, which gives nullopt.
std::shared_ptr<TranscriptionResult> transcriptionResultFromJson(const nlohmann::json &json) {
    const auto &seekTime = json.at("seekTime");
    return std::make_shared<TranscriptionResult>(
        json.at("text").get<std::string>(), json.at("segments").get<std::vector<TranscriptionSegment>>(),
        json.at("language").get<std::string>(), json.at("timings").get<TranscriptionTimings>(),
        seekTime.is_null() ? std::nullopt : std::optional<float>(seekTime.get<float>()));
}

void to_json(nlohmann::json &json, const TranscriptionResultStruct &result) {
    json = nlohmann::json::object();
    json["text"] = result.text;
    json["segments"] = result.segments;
    json["language"] = result.language;
    json["timings"] = result.timings;
    if (result.seekTime) json["seekTime"] = json_numbers::fromFloat(*result.seekTime);
}

void from_json(const nlohmann::json &json, TranscriptionResultStruct &result) {
    // Fields are read into a fresh struct and moved into `result` only at the end, so a missing or
    // mistyped key throws and leaves `result` as it was.
    TranscriptionResultStruct read;
    json.at("text").get_to(read.text);
    json.at("segments").get_to(read.segments);
    json.at("language").get_to(read.language);
    json.at("timings").get_to(read.timings);
    read.seekTime = json_numbers::getOptional<float>(json, "seekTime");
    result = std::move(read);
}

} // namespace murmelo
