/*
 * Tests the SRT, VTT and JSON result writers: time-code formatting, cue layout with and without
 * word timings, JSON key order and read-back, and refusal of bad folders or names. Each writer is
 * built with an output folder, and `write` returns an Outcome that holds either the written file's
 * URL string or an exception_ptr; `ResultWriting::succeeded` tells the two apart. The helpers in
 * the anonymous namespace build results and read written files back whole, so each test can
 * compare exact bytes.
 */
#include "Murmelo/Engine/WriteJSON.h"
#include "Murmelo/Engine/WriteSRT.h"
#include "Murmelo/Engine/WriteVTT.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace murmelo;

namespace {

std::string readFile(const std::filesystem::path &path) {
    // Binary mode keeps newlines byte-for-byte, so the expected "\n" cue separators are compared
    // exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// `words` distinguishes std::nullopt from an empty vector; the subtitle test uses both and expects
// each to fall back to one cue per segment.
TranscriptionSegment segment(float start, float end, std::string text, std::optional<std::vector<WordTiming>> words) {
    TranscriptionSegment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.words = std::move(words);
    return s;
}

TranscriptionResult result(std::vector<TranscriptionSegment> segments) {
    // Every result gets the full text "text", language "en" and zeroed timings; only the segments
    // vary between tests.
    return {"text", std::move(segments), "en", TranscriptionTimings{}};
}

// Precondition: the outcome holds an exception_ptr, or std::get throws. It is only called from the
// message part of an assertion, which gtest evaluates only when the assertion fails, that is, when
// the write did not succeed.
std::string errorText(const ResultWriting::Outcome &outcome) {
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const std::exception &error) {
        return error.what();
    }
}

} // namespace

TEST(ResultWriting, FormatsTimeCodes) {
    // The folder is never written to here; only `formatTime` is called.
    const WriteSRT writer("/tmp");
    struct Case {
        float seconds;
        bool hours;
        const char *marker;
        const char *expected;
    };
    // Worked cases: 2.3f is stored just below 2.3, so "299" shows milliseconds are truncated, not
    // rounded; 36000.1f likewise gives 101. Without the hours flag, 3600 s still gets an hour
    // field. Negative and NaN times clamp to zero, and the marker is inserted literally ("%d" is
    // not treated as a format).
    const Case cases[] = {
        {0, true, ",", "00:00:00,000"},        {61.25f, true, ",", "00:01:01,250"},
        {3725.04f, true, ",", "01:02:05,040"}, {2.3f, true, ",", "00:00:02,299"},
        {36000.1f, true, ",", "10:00:00,101"}, {61.25f, false, ".", "01:01.250"},
        {3599.5f, false, ".", "59:59.500"},    {3600, false, ".", "01:00:00.000"},
        {2.3f, false, ".", "00:02.299"},       {-4.5f, true, ",", "00:00:00,000"},
        {std::nanf(""), false, ".", "00:00.000"}, {1.5f, false, "%d", "00:01%d500"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(writer.formatTime(c.seconds, c.hours, c.marker), c.expected) << c.seconds;
    // Unbounded times are capped rather than overflowing the integer fields.
    EXPECT_TRUE(writer.formatTime(std::numeric_limits<float>::infinity(), true, ",").ends_with(",000"));
}

// Segments with non-empty word timings produce one cue per word; the others produce one cue for
// the whole segment.
TEST(ResultWriting, WritesSubtitlesPerWordOrSegment) {
    testsupport::TemporaryDirectory folder;
    const auto words = [](std::initializer_list<const char *> texts, float from) {
        std::vector<WordTiming> list;
        for (const char *text : texts) {
            // Each word lasts 0.5 s from `from`, with no tokens and probability 1, so word n of a
            // segment starting at s spans s + 0.5n to s + 0.5(n+1).
            list.push_back({text, {}, from, from + 0.5f, 1});
            from += 0.5f;
        }
        return list;
    };
    // Cue numbering follows from this: three plus two word cues are 1 to 5, the empty word list
    // gives cue 6 and the segment without words gives cue 7.
    const auto r = result({segment(0, 1.5f, " one two three", words({" one", " two", " three"}, 0)),
                           segment(1.5f, 2.5f, " four five", words({" four", " five"}, 1.5f)),
                           segment(2.5f, 3, " empty words", std::vector<WordTiming>{}),
                           segment(3, 61.25f, " no words", std::nullopt)});

    const auto srt = WriteSRT(folder.path().string()).write(r, "talk");
    ASSERT_TRUE(ResultWriting::succeeded(srt)) << errorText(srt);
    EXPECT_EQ(std::get<std::string>(srt), "file://" + (folder / "talk.srt").lexically_normal().string());
    const auto srtText = readFile(folder / "talk.srt");
    // Forty characters cover the whole first cue plus the next cue's index, so both the numbering
    // and the blank-line separator are checked.
    EXPECT_EQ(srtText.substr(0, 40), "1\n00:00:00,000 --> 00:00:00,500\n one\n\n2\n");
    EXPECT_NE(srtText.find("5\n00:00:02,000 --> 00:00:02,500\n five\n\n"), std::string::npos);
    EXPECT_NE(srtText.find("6\n00:00:02,500 --> 00:00:03,000\n empty words\n\n"), std::string::npos);
    EXPECT_TRUE(srtText.ends_with("7\n00:00:03,000 --> 00:01:01,250\n no words\n\n"));

    const auto vtt = WriteVTT(folder.path().string()).write(r, "talk");
    ASSERT_TRUE(ResultWriting::succeeded(vtt));
    const auto vttText = readFile(folder / "talk.vtt");
    // VTT output starts with a "WEBVTT" header and blank line, has no cue numbers, and drops the
    // hour field for times under an hour.
    EXPECT_EQ(vttText.substr(0, 38), "WEBVTT\n\n00:00.000 --> 00:00.500\n one\n\n");
    EXPECT_TRUE(vttText.ends_with("\n\n00:03.000 --> 01:01.250\n no words\n\n"));

    // An empty result still yields files: SRT is zero bytes and VTT holds only its header.
    const auto empty = result({});
    ASSERT_TRUE(ResultWriting::succeeded(WriteSRT(folder.path().string()).write(empty, "empty")));
    ASSERT_TRUE(ResultWriting::succeeded(WriteVTT(folder.path().string()).write(empty, "empty")));
    EXPECT_EQ(readFile(folder / "empty.srt"), "");
    EXPECT_EQ(readFile(folder / "empty.vtt"), "WEBVTT\n\n");
}

TEST(ResultWriting, WritesJsonThatReadsBack) {
    testsupport::TemporaryDirectory folder;
    const auto r = result({segment(0, 1, " hi", std::vector<WordTiming>{{" hi", {5}, 0, 1, 0.5f}})});
    const auto outcome = WriteJSON(folder.path().string()).write(r, "talk");
    ASSERT_TRUE(ResultWriting::succeeded(outcome)) << errorText(outcome);
    const auto text = readFile(folder / "talk.json");
    EXPECT_TRUE(text.starts_with("{\n  \"text\": \"text\",\n  \"segments\": ["));
    // Nested objects keep their keys in field order too, never sorted.
    const auto inOrder = [&](std::initializer_list<const char *> keys, size_t from) {
        size_t at = from;
        for (const char *key : keys) {
            const auto found = text.find(std::string("\"") + key + "\":", at);
            if (found == std::string::npos) return false;
            at = found;
        }
        return true;
    };
    const size_t segments = text.find("\"segments\"");
    EXPECT_TRUE(inOrder({"id", "seek", "start", "end", "text", "tokens", "tokenLogProbs", "temperature", "avgLogprob",
                         "compressionRatio", "noSpeechProb", "words"},
                        segments));
    EXPECT_TRUE(inOrder({"word", "tokens", "start", "end", "probability"}, text.find("\"words\"")));
    EXPECT_TRUE(
        inOrder({"pipelineStart", "firstTokenTime", "inputAudioSeconds", "modelLoading"}, text.find("\"timings\"")));
    // Parsing the written text back must reproduce the same segments and language, so the writer's
    // field names match the reader's.
    const auto back = transcriptionResultFromJson(nlohmann::json::parse(text));
    EXPECT_EQ(back->segments(), r.segments());
    EXPECT_EQ(back->language(), "en");
    // Only the file itself is left: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// Failures must not create anything: a folder that does not exist fails for all three writers.
TEST(ResultWriting, ReportsFailuresWithoutWriting) {
    testsupport::TemporaryDirectory folder;
    const auto r = result({segment(0, 1, " hi", std::nullopt)});
    const auto missing = (folder / "missing").string();
    EXPECT_FALSE(ResultWriting::succeeded(WriteJSON(missing).write(r, "a")));
    EXPECT_FALSE(ResultWriting::succeeded(WriteSRT(missing).write(r, "a")));
    EXPECT_FALSE(ResultWriting::succeeded(WriteVTT(missing).write(r, "a")));
    std::filesystem::create_directory(folder / "inner");
    // Empty, dot, dot-dot, parent-escaping and nested names are each rejected, even though the
    // folder exists.
    for (const char *name : {"", ".", "..", "../escape", "sub/name"}) {
        const auto outcome = WriteSRT((folder / "inner").string()).write(r, name);
        EXPECT_FALSE(ResultWriting::succeeded(outcome)) << name;
    }
    // Exactly one entry in the whole tree, "inner" itself, proves that no file or leftover
    // temporary file was written for any of the rejected calls.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(folder.path()), {}), 1);
}
