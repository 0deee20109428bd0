/*
 * Tests the types that hold a transcription's outcome. These are TranscriptionTimings with its
 * derived rates and JSON form, TranscriptionSegment with equality, hashing and JSON, and
 * TranscriptionResult with its locked accessors, word list, JSON round trip, log lines and timings
 * report. The segment helper builds segments in which every token has log probability -0.25.
 * LogCapture routes the shared logger into a vector so the logging methods can be checked line by
 * line. TranscriptionState's text forms are checked last.
 */
#include "Murmelo/Decoding/TranscriptionProgress.h"
#include "Murmelo/Decoding/TranscriptionResult.h"
#include "Murmelo/Decoding/TranscriptionState.h"
#include "VentrixCore/Core/Logging.h"

#include <gtest/gtest.h>

#include <thread>

using namespace murmelo;

namespace {

// Each token gets its own one-entry map from token to -0.25 in tokenLogProbs, so equality and JSON
// also cover that nested field.
TranscriptionSegment segment(int64_t id, float start, float end, std::string text, std::vector<int64_t> tokens) {
    TranscriptionSegment s;
    s.id = id;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.tokens = tokens;
    for (auto token : tokens) s.tokenLogProbs.push_back({{token, -0.25f}});
    return s;
}

// Captures the shared logger's lines for the life of the guard.
struct LogCapture {
    std::vector<std::string> lines;
    std::mutex mutex;
    // Turns on debug logging and installs the callback. Lines are appended under the mutex so that
    // concurrent log calls do not race on the vector.
    LogCapture() {
        ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::debug);
        ventrix::Logging::setLoggingCallback([this](const std::string &line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    // Removes the callback first, so nothing writes into lines once the guard is gone, then turns
    // logging off.
    ~LogCapture() {
        ventrix::Logging::setLoggingCallback({});
        ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::none);
    }
};

} // namespace

TEST(TranscriptionTimings, DefaultsAndDerivedValues) {
    TranscriptionTimings t;
    EXPECT_EQ(t.pipelineStart, 1.7976931348623157e308);
    EXPECT_EQ(t.firstTokenTime, 1.7976931348623157e308);
    EXPECT_EQ(t.inputAudioSeconds, 0.001);
    t.fullPipeline = 2;
    t.totalDecodingLoops = 100;
    t.inputAudioSeconds = 10;
    // 100 loops over 2 s give 50 tokens per second. 2 s of work for 10 s of audio is a real-time
    // factor of 0.2, and its reciprocal is a speed factor of 5.
    EXPECT_EQ(t.tokensPerSecond(), 50);
    EXPECT_EQ(t.realTimeFactor(), 0.2);
    EXPECT_EQ(t.speedFactor(), 5);
    const nlohmann::json json = t;
    // Every field is written, 33 keys in all, and reading requires each key, so removing one
    // throws.
    EXPECT_EQ(json.size(), 33u);
    EXPECT_EQ(json.get<TranscriptionTimings>(), t);
    auto missing = json;
    missing.erase("fullPipeline");
    EXPECT_THROW(missing.get<TranscriptionTimings>(), nlohmann::json::exception);
}

TEST(TranscriptionSegment, EqualityJsonAndWords) {
    auto a = segment(1, 0.5f, 1.25f, " Hello", {10, 11});
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<TranscriptionSegment>{}(a), std::hash<TranscriptionSegment>{}(b));
    // Changing a single token log probability breaks equality, so that field is compared as well.
    b.tokenLogProbs[1][11] = -0.5f;
    EXPECT_NE(a, b);
    // 1.25 - 0.5 = 0.75.
    EXPECT_FLOAT_EQ(a.duration(), 0.75f);

    nlohmann::json json = a;
    // Without words the key is left out, and token ids become the string keys of the log
    // probability objects.
    EXPECT_FALSE(json.contains("words"));
    EXPECT_EQ(json.at("tokenLogProbs").dump(), R"([{"10":-0.25},{"11":-0.25}])");
    EXPECT_EQ(json.get<TranscriptionSegment>(), a);

    a.words = std::vector<WordTiming>{{" Hello", {10, 11}, 0.5f, 1.25f, 0.9f}};
    json = a;
    EXPECT_EQ(json.get<TranscriptionSegment>(), a);
    // seek is required on reading even though the helper never sets it.
    json.erase("seek");
    EXPECT_THROW(json.get<TranscriptionSegment>(), nlohmann::json::exception);
}

TEST(TranscriptionResult, LockedPropertiesAllWordsAndJson) {
    auto withWords = segment(0, 0, 1, " a", {1});
    withWords.words = std::vector<WordTiming>{{" a", {1}, 0, 1, 1}};
    TranscriptionResult result("text", {segment(0, 0, 1, " x", {2}), withWords}, "en", TranscriptionTimings{});
    // Only segments that carry words contribute, so the second segment's single word is the whole
    // list.
    EXPECT_EQ(result.allWords().size(), 1u);
    EXPECT_TRUE(TranscriptionResult("", {segment(0, 0, 1, "x", {2})}, "en", {}).allWords().empty());

    // In-place changes from many threads lose nothing.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // 4 threads × 250 increments must total 1000, which needs each change made by
            // modifyTimings to happen as one step under the result's lock.
            for (int i = 0; i < 250; ++i) result.modifyTimings([](TranscriptionTimings &timings) { timings.encoding += 1; });
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(result.timings().encoding, 1000);

    nlohmann::json json = result;
    // An unset seek time is written as an explicit null, and reading requires the key to be
    // present.
    EXPECT_TRUE(json.at("seekTime").is_null());
    const auto back = transcriptionResultFromJson(json);
    EXPECT_EQ(back->segments(), result.segments());
    EXPECT_FALSE(back->seekTime().has_value());
    json.erase("seekTime");
    EXPECT_THROW(transcriptionResultFromJson(json), nlohmann::json::exception);

    TranscriptionResultStruct plain{"t", {}, "de", {}, std::nullopt};
    nlohmann::json plainJson = plain;
    // Unlike the result, the plain struct omits seekTime when it is empty.
    EXPECT_FALSE(plainJson.contains("seekTime"));
    plain.seekTime = 12.5f;
    plainJson = plain;
    EXPECT_EQ(plainJson.get<TranscriptionResultStruct>(), plain);
}

TEST(TranscriptionResult, SegmentLogAndTimingsReport) {
    TranscriptionResult empty("", {}, "en", {});
    EXPECT_TRUE(empty.segmentLogLines().empty());

    TranscriptionResult result("", {segment(7, 0, 1.5f, " one", {1, 2}), segment(9, 1.5f, 2.25f, " two", {3}),
                                    segment(3, 2.25f, 3, " three", {4})},
                               "en", {});
    const auto lines = result.segmentLogLines();
    ASSERT_EQ(lines.size(), 3u);
    // Log lines number segments by position, not by id: ids 7, 9 and 3 appear as 0, 1 and 2. The
    // text's own leading space follows the single separating space.
    EXPECT_EQ(lines[0], "[Segment 0] [0.00 --> 1.50]  one");
    EXPECT_EQ(lines[2], "[Segment 2] [2.25 --> 3.00]  three");

    const std::string report = result.timingsReport();
    std::vector<std::string> reportLines;
    size_t start = 0;
    // Splits the report on newlines. The last piece has no trailing newline, as report.back()
    // confirms.
    for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        reportLines.push_back(report.substr(start, end - start));
    reportLines.push_back(report.substr(start));
    ASSERT_EQ(reportLines.size(), 30u);
    EXPECT_EQ(reportLines[0], "---- Transcription Timings ----");
    EXPECT_EQ(reportLines[15], "-------------------------------");
    // Zero full time: the share is not a number (its sign is the platform's).
    EXPECT_EQ(reportLines[1].rfind("Audio Load:              0.00 ms /      1 runs (    0.00 ms/run) ", 0), 0u);
    EXPECT_NE(reportLines[1].find("nan%"), std::string::npos);
    // The token total adds up every segment's tokens: 2 + 1 + 1 = 4.
    EXPECT_EQ(reportLines[25], "Total Tokens:                  4");
    EXPECT_EQ(reportLines[29], "Fallbacks:                     0.0");
    EXPECT_EQ(report.back(), '0');

    LogCapture capture;
    result.logSegments();
    result.logTimings();
    // Three segment lines, plus the whole report as one line, give four captured lines.
    ASSERT_EQ(capture.lines.size(), 4u);
    EXPECT_EQ(capture.lines[1], "[Segment 1] [1.50 --> 2.25]  two");
    EXPECT_EQ(capture.lines[3], report);
}

TEST(TranscriptionState, TextForms) {
    EXPECT_EQ(toString(TranscriptionState::convertingAudio), "Converting Audio");
    EXPECT_EQ(toString(TranscriptionState::transcribing), "Transcribing");
    EXPECT_EQ(toString(TranscriptionState::finished), "Finished");
}
