#include "diarization/Results/PostProcessing.h"
#include "diarization/Results/RTTMLine.h"

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// One frame per second, ten-second windows, one chunk: a 30-frame timeline.
const WindowGeometry geometry{10.0f, 10.0f, 1};

SpeakerEmbedding windowOf(int64_t cluster, int64_t window, std::vector<float> frames, int64_t speaker = 0) {
    SpeakerEmbedding e;
    e.embedding = {1.0f};
    e.clusterId = cluster;
    e.windowIndex = window;
    e.speakerIndex = speaker;
    e.activeFrames = std::move(frames);
    return e;
}

std::vector<float> ones(size_t n) { return std::vector<float>(n, 1.0f); }

} // namespace

TEST(PostProcessing, TheSumOfTheSharesCountsTheSpeakersOfAFrame) {
    const std::vector<float> silent(10, 0.0f);
    struct Case {
        const char *name;
        std::vector<SpeakerEmbedding> embeddings;
        bool exclusive;
        size_t frame;
        std::vector<int> column; // the frame's value for every speaker of the result
    };
    const std::vector<Case> cases = {
        // Frame 5 lies in windows 0 and 5; speaker 0 is heard in one of them: share 0.5, one speaker.
        {"one of two windows", {windowOf(0, 0, ones(10)), windowOf(0, 5, silent)}, true, 5, {1}},
        // Shares 0.5 and 0.5 add up to one speaker: the larger share, the lower index on ties.
        {"halves", {windowOf(0, 0, ones(10)), windowOf(1, 5, ones(10))}, false, 5, {1, 0}},
        // Both speakers heard in both windows: two speakers; exclusive keeps the lower index.
        {"overlap shared",
         {windowOf(0, 0, ones(10), 0), windowOf(1, 0, ones(10), 1), windowOf(0, 5, ones(10), 0),
          windowOf(1, 5, ones(10), 1)},
         false,
         5,
         {1, 1}},
        {"overlap exclusive",
         {windowOf(0, 0, ones(10), 0), windowOf(1, 0, ones(10), 1), windowOf(0, 5, ones(10), 0),
          windowOf(1, 5, ones(10), 1), windowOf(1, 20, ones(10))},
         true,
         5,
         {1, 0}},
        // Shares 1 and 0.5 make 1.5, which rounds away from zero to two speakers.
        {"one and a half",
         {windowOf(0, 0, ones(10), 0), windowOf(1, 0, ones(10), 1), windowOf(0, 5, ones(10), 0)},
         false,
         5,
         {1, 1}},
        // Frame 6 lies in windows 0, 3 and 6, each heard by another speaker: thirds add up to one.
        {"thirds",
         {windowOf(0, 0, ones(10)), windowOf(1, 3, ones(10)), windowOf(2, 6, ones(10))},
         false,
         6,
         {1, 0, 0}},
        // Frame 4 lies in windows 0 to 4: two fifths each make one speaker, one fifth each none.
        {"two fifths each",
         {windowOf(0, 0, ones(10)), windowOf(1, 1, ones(10)), windowOf(0, 2, ones(10)), windowOf(1, 3, ones(10)),
          windowOf(0, 4, silent)},
         false,
         4,
         {1, 0}},
        {"one fifth each",
         {windowOf(0, 0, ones(10)), windowOf(1, 1, ones(10)), windowOf(0, 2, silent), windowOf(1, 3, silent),
          windowOf(0, 4, silent), windowOf(1, 20, ones(10))},
         false,
         4,
         {0, 0}},
        // Both local speakers of window 0 fell into speaker 0 (share 2): speaker 1, heard only in
        // window 20, is not marked at frame 2 for it.
        {"share above one",
         {windowOf(0, 0, ones(10), 0), windowOf(0, 0, ones(10), 1), windowOf(1, 20, ones(10))},
         false,
         2,
         {1, 0}},
    };
    for (const auto &c : cases) {
        const auto result = postProcessEmbeddings(c.embeddings, {}, c.exclusive, geometry);
        ASSERT_EQ(result.speakerCount, static_cast<int64_t>(c.column.size())) << c.name;
        EXPECT_EQ(result.totalFrames, 30) << c.name;
        std::vector<int> column;
        for (const auto &row : result.binaryMatrix) column.push_back(row[c.frame]);
        EXPECT_EQ(column, c.column) << c.name;
    }
}

TEST(PostProcessing, SpeakersWithoutTurnsAreLeftOut) {
    // Speaker 1 has no window, speaker 3 shares window 0 with speaker 0 and always loses the frame.
    const std::vector<SpeakerEmbedding> embeddings = {windowOf(0, 0, ones(10), 0), windowOf(3, 0, ones(10), 1),
                                                      windowOf(2, 20, ones(10))};
    const std::map<int, std::vector<float>> centroids = {{0, {1.0f}}, {1, {2.0f}}, {2, {3.0f}}, {3, {4.0f}}};
    const auto result = postProcessEmbeddings(embeddings, centroids, true, geometry);
    EXPECT_EQ(result.speakerCount, 2);
    EXPECT_EQ(result.binaryMatrix.size(), 2u);
    EXPECT_EQ(result.speakerCentroidEmbeddings,
              (std::map<int, std::vector<float>>{{0, {1.0f}}, {1, {3.0f}}}));
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[1].speaker(), SpeakerInfo::speaker(1));
    EXPECT_EQ(result.segments[1].startFrame(), 20);

    const auto nobody = postProcessEmbeddings(std::vector{windowOf(0, 0, std::vector<float>(10, 0.0f))}, {}, true,
                                              geometry);
    EXPECT_EQ(nobody.speakerCount, 0);
    EXPECT_EQ(nobody.totalFrames, 0);
    EXPECT_TRUE(nobody.segments.empty());
}

TEST(PostProcessing, WindowStartsAreTruncatedToFrames) {
    // Ten-second windows of 15 frames: a window index (whole seconds) times 1.5 frames per second.
    const WindowGeometry fractional{10.0f, 15.0f, 1};
    for (const auto &[window, frame] : std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {3, 4}, {5, 7}, {6, 9}}) {
        const auto result = postProcessEmbeddings(std::vector{windowOf(0, window, ones(15))}, {}, true, fractional);
        ASSERT_EQ(result.segments.size(), 1u) << window;
        EXPECT_EQ(result.segments[0].startFrame(), frame) << window;
        EXPECT_EQ(result.segments[0].endFrame(), frame + 15) << window;
    }
}

TEST(PostProcessing, ASecondSpeakerOfAWindowDoesNotCountTheWindowAgain) {
    const std::vector<SpeakerEmbedding> embeddings = {windowOf(0, 0, ones(10), 0), windowOf(1, 0, ones(10), 1)};
    const auto result = postProcessEmbeddings(embeddings, {{0, {1.0f}}, {1, {2.0f}}}, false, geometry);
    // One window counted once: both speakers have share 1, so both are marked.
    EXPECT_EQ(result.binaryMatrix[0][3], 1);
    EXPECT_EQ(result.binaryMatrix[1][3], 1);
    EXPECT_EQ(result.speakerCentroidEmbeddings.size(), 2u);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].speaker(), SpeakerInfo::speaker(0));
    EXPECT_FLOAT_EQ(result.segments[0].endTime(), 10.0f);
}

TEST(PostProcessing, DegenerateInputGivesEmptyResults) {
    auto none = postProcessEmbeddings({}, {{0, {1.0f}}}, true, geometry);
    EXPECT_EQ(none.speakerCount, 0);
    EXPECT_FLOAT_EQ(none.frameRate, 1.0f);
    EXPECT_TRUE(none.speakerCentroidEmbeddings.empty());
    EXPECT_TRUE(none.segments.empty());

    const auto unassigned = postProcessEmbeddings(std::vector{windowOf(-1, 0, ones(10))}, {}, true, geometry);
    EXPECT_EQ(unassigned.speakerCount, 0);
    EXPECT_EQ(unassigned.totalFrames, 0);
    EXPECT_TRUE(unassigned.binaryMatrix.empty());

    // No usable window length: nothing can be placed, and nothing divides by zero.
    const auto noGeometry = postProcessEmbeddings(std::vector{windowOf(0, 0, ones(10))}, {}, true, {0.0f, 0.0f, 1});
    EXPECT_EQ(noGeometry.speakerCount, 0);

    // Frames beyond the timeline are skipped.
    const auto outside = postProcessEmbeddings(std::vector{windowOf(0, 25, ones(10))}, {}, true, geometry);
    EXPECT_EQ(outside.binaryMatrix[0][29], 1);
}

TEST(DiarizationResult, UpdateSegmentsJoinsShortGaps) {
    DiarizationResult result(1, 5, 1.0f, {}, nullptr, {});
    result.binaryMatrix = {{1, 1, 0, 0, 1}};
    result.updateSegments(2.0f);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].startFrame(), 0);
    EXPECT_EQ(result.segments[0].endFrame(), 5);

    result.updateSegments(1.0f);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].endFrame(), 2);
    EXPECT_EQ(result.segments[1].startFrame(), 4);
    EXPECT_EQ(result.segments[1].endFrame(), 5);

    result.updateSegments(-3.0f);
    EXPECT_EQ(result.segments.size(), 2u);

    result.binaryMatrix = {{0, 1, 1}, {0, 1, 0}};
    result.updateSegments(0.0f);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].speaker(), SpeakerInfo::speaker(0));
    EXPECT_EQ(result.segments[0].endFrame(), 3);
    EXPECT_EQ(result.segments[1].speaker(), SpeakerInfo::speaker(1));
    EXPECT_EQ(result.segments[1].endFrame(), 2);

    // Offsets far outside the frame range do not overflow the conversion.
    result.updateSegments(std::numeric_limits<float>::infinity());
    EXPECT_EQ(result.segments.size(), 2u);
}

namespace {

murmelo::WordTiming word(std::string text, float start, float end) {
    murmelo::WordTiming w;
    w.word = std::move(text);
    w.start = start;
    w.end = end;
    return w;
}

/// Turns A [90, 150) and B [150, 260) at 100 frames per second.
DiarizationResult twoTurns() {
    DiarizationResult result(2, 300, 100.0f, {}, nullptr, {});
    result.segments = {SpeakerSegment::fromFrames(SpeakerInfo::speaker(0), 90, 150, 100.0f),
                       SpeakerSegment::fromFrames(SpeakerInfo::speaker(1), 150, 260, 100.0f)};
    return result;
}

std::shared_ptr<murmelo::TranscriptionResult> transcriptionOf(std::vector<murmelo::TranscriptionSegment> segments) {
    return std::make_shared<murmelo::TranscriptionResult>("", std::move(segments), "en", murmelo::TranscriptionTimings{});
}

} // namespace

TEST(DiarizationResult, SubsegmentsCutAtPauses) {
    const auto pieces = subsegments({word("Hello", 0.0f, 0.4f), word(" there", 0.5f, 0.9f), word(" you", 1.2f, 1.5f)},
                                    0.15f);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].text, "Hello there");
    EXPECT_FLOAT_EQ(pieces[0].start, 0.0f);
    EXPECT_FLOAT_EQ(pieces[0].end, 0.9f);
    EXPECT_EQ(pieces[1].text, " you");
    EXPECT_FLOAT_EQ(pieces[1].start, 1.2f);
    EXPECT_TRUE(subsegments({}, 0.15f).empty());
}

TEST(DiarizationResult, SpeakersForRecognizedText) {
    murmelo::TranscriptionSegment segment;
    segment.start = 1.0f;
    segment.end = 2.0f;
    segment.words = std::vector<murmelo::WordTiming>{word(" one", 1.0f, 1.5f), word(" two", 1.5f, 2.0f)};
    murmelo::TranscriptionSegment silent;
    silent.id = 7;
    const auto result = twoTurns();

    // Ratios 50/110 and 50/160 pick A; raw overlaps of 50 each keep the first, also A.
    for (const auto &strategy : {SpeakerInfoStrategy::segment(), SpeakerInfoStrategy::subsegment(0.15f)}) {
        const auto lists = result.addSpeakerInfo({transcriptionOf({segment, silent})}, strategy);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].size(), 1u);
        EXPECT_EQ(lists[0][0].speaker(), SpeakerInfo::speaker(0));
        EXPECT_EQ(lists[0][0].speakerWords().size(), 2u);
        EXPECT_EQ(lists[0][0].text(), " one two");
    }
    const auto empty = result.addSpeakerInfo({transcriptionOf({silent})}, SpeakerInfoStrategy::segment());
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].empty());
}

TEST(RTTMLine, NamesAndColumns) {
    EXPECT_EQ(RTTMLine("meeting", 1, 1.25f, 3.0f, "<NA>").description(),
              "SPEAKER meeting 1 1.250 3.000 <NA> <NA> B <NA> <NA>");
    EXPECT_EQ(RTTMLine("f", 27, 0.1f, 1.0f, "<NA>").speakerName, "B");
    EXPECT_EQ(RTTMLine("f", 25, 0.1f, 1.0f, "<NA>").speakerName, "Z");
    EXPECT_EQ(RTTMLine("f", -1, 0.1f, 1.0f, "<NA>").speakerName, "UNKNOWN");
    EXPECT_NE(RTTMLine("f", 0, 0.1f, 1.0f, "<NA>").description().find(" 0.100 "), std::string::npos);
    // A file name cannot add columns or lines.
    EXPECT_EQ(RTTMLine("my talk\nSPEAKER x", 0, 0, 1, "<NA>").fileId, "my_talk_SPEAKER_x");
}

TEST(RTTMLine, WordsGroupedBySpeaker) {
    const std::vector<WordWithSpeaker> words = {
        {word(" w1", 0.0f, 0.5f), 0}, {word(" w2", 0.5f, 1.0f), 0}, {word(" w3", 1.0f, 1.5f), 1},
        {word(" w4", 1.5f, 2.0f), std::nullopt}, {word(" w5", 2.0f, 2.5f), 1},
    };
    const auto lines = RTTMLine::linesFromWords(words, "f");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].orthography, "w1 w2");
    EXPECT_EQ(lines[0].speakerName, "A");
    EXPECT_FLOAT_EQ(lines[0].duration, 1.0f);
    EXPECT_EQ(lines[1].orthography, "w3");
    EXPECT_EQ(lines[2].orthography, "w5");
    EXPECT_EQ(lines[2].speakerName, "B");
    EXPECT_TRUE(RTTMLine::linesFromWords({{word("x", 0, 1), std::nullopt}}, "f").empty());
    EXPECT_TRUE(RTTMLine::linesFromWords({}, "f").empty());
}

TEST(RTTMLine, LinesOfAResult) {
    auto result = twoTurns();
    result.binaryMatrix = {std::vector<int>(300, 0), std::vector<int>(300, 0)};
    for (int f = 90; f < 150; ++f) result.binaryMatrix[0][static_cast<size_t>(f)] = 1;
    result.segments.push_back(SpeakerSegment(SpeakerInfo::multiple({0, 1}), 0, 1, 100.0f));
    const auto lines = generateRTTMLines(result, {}, std::nullopt, "f");
    ASSERT_EQ(lines.size(), 1u); // segments are rebuilt from the matrix
    EXPECT_EQ(lines[0].description(), "SPEAKER f 1 0.900 0.600 <NA> <NA> A <NA> <NA>");
    EXPECT_EQ(result.segments.size(), 3u); // the caller's result is unchanged

    DiarizationResult withMultiple(1, 0, 100.0f, {}, nullptr, {});
    EXPECT_TRUE(generateRTTMLines(withMultiple, {}, std::nullopt, "f").empty());
}
