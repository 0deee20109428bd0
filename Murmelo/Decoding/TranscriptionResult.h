#pragma once

#include "Murmelo/Decoding/TranscriptionSegment.h"
#include "Murmelo/Decoding/TranscriptionTimings.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// The outcome of one transcription, shared between the tasks of a run and its caller. Each of the
/// five properties has its own lock: a read copies under it, a write replaces under it, and a
/// `modify…` runs the change under one hold so that concurrent in-place changes are never lost.
class TranscriptionResult {
public:
    TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments, std::string language,
                        TranscriptionTimings timings, std::optional<float> seekTime = std::nullopt);

    std::string text() const;
    void setText(std::string value);
    void modifyText(const std::function<void(std::string &)> &change);

    std::vector<TranscriptionSegment> segments() const;
    void setSegments(std::vector<TranscriptionSegment> value);
    void modifySegments(const std::function<void(std::vector<TranscriptionSegment> &)> &change);

    std::string language() const;
    void setLanguage(std::string value);
    void modifyLanguage(const std::function<void(std::string &)> &change);

    TranscriptionTimings timings() const;
    void setTimings(TranscriptionTimings value);
    void modifyTimings(const std::function<void(TranscriptionTimings &)> &change);

    std::optional<float> seekTime() const;
    void setSeekTime(std::optional<float> value);
    void modifySeekTime(const std::function<void(std::optional<float> &)> &change);

    /// The words of every segment that has them, in order.
    std::vector<WordTiming> allWords() const;

    /// One line per segment: "[Segment i] [start --> end] text", i counted in the list.
    std::vector<std::string> segmentLogLines() const;
    /// The 30-line timings report, lines joined by a line feed, no final line feed.
    std::string timingsReport() const;
    /// Writes segmentLogLines() at debug level, one message per line.
    void logSegments() const;
    /// Writes timingsReport() as one info message.
    void logTimings() const;

private:
    template <typename T> struct Locked {
        mutable std::mutex mutex;
        T value;
        T get() const {
            std::lock_guard lock(mutex);
            return value;
        }
        void set(T v) {
            std::lock_guard lock(mutex);
            value = std::move(v);
        }
        void modify(const std::function<void(T &)> &change) {
            std::lock_guard lock(mutex);
            change(value);
        }
    };

    Locked<std::string> text_;
    Locked<std::vector<TranscriptionSegment>> segments_;
    Locked<std::string> language_;
    Locked<TranscriptionTimings> timings_;
    Locked<std::optional<float>> seekTime_;
};

/// "seekTime" is written as null when absent; all five keys are required when reading.
void to_json(nlohmann::json &json, const TranscriptionResult &result);
/// The same with the keys in field order, as files are written.
void to_json(nlohmann::ordered_json &json, const TranscriptionResult &result);
/// Reads a result written by to_json.
std::shared_ptr<TranscriptionResult> transcriptionResultFromJson(const nlohmann::json &json);

/// The plain-value twin of TranscriptionResult, without locks.
struct TranscriptionResultStruct {
    std::string text;
    std::vector<TranscriptionSegment> segments;
    std::string language;
    TranscriptionTimings timings;
    std::optional<float> seekTime;

    bool operator==(const TranscriptionResultStruct &) const = default;
};

/// "seekTime" is left out when absent and optional when reading.
void to_json(nlohmann::json &json, const TranscriptionResultStruct &result);
void from_json(const nlohmann::json &json, TranscriptionResultStruct &result);

} // namespace murmelo
