/*
 * Checks how diarization timing reports, speaker info variants and speaker-info strategies turn
 * into text, JSON and hashes, and how the library error carries its message. Each test builds
 * values through the public factories or fields and compares the rendered strings, equality or
 * round trips against fixed expectations, so the exact layout of each format is pinned down here.
 */
#include "diarization/PyannoteDiarizationTimings.h"
#include "diarization/Results/SpeakerInfo.h"
#include "diarization/Results/SpeakerInfoStrategy.h"
#include "diarization/VoxtrelError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace voxtrel;

// A default timings object renders every field as zero, and the regex counts eleven "name: number"
// pairs in the one-line description, so adding or removing a reported field changes that count.
TEST(PyannoteDiarizationTimings, FreshTimingsRenderZeros) {
    const PyannoteDiarizationTimings timings;
    const std::string description = timings.description();
    EXPECT_NE(description.find("input_length: 0.0"), std::string::npos);
    EXPECT_EQ(description.rfind("DiarizationTimings({", 0), 0u);
    const std::regex entry(R"(([a-z_]+): ([0-9.]+))");
    EXPECT_EQ(std::distance(std::sregex_iterator(description.begin(), description.end(), entry), std::sregex_iterator()),
              11);
    const std::string report = timings.debugDescription();
    // The report must begin with this exact header and audio line, tabs included, so any change to
    // its spacing breaks these prefix checks.
    EXPECT_EQ(report.rfind("---- Diarization Timings ----\nAudio Length: \t\t\t 0.0 seconds\n", 0), 0u);
    EXPECT_NE(report.find("- Average Time per Chunk: \t 0.000 ms\nEmbedder:"), std::string::npos);
    EXPECT_NE(report.find("- Clustering Time: \t\t 0.000 ms"), std::string::npos);
}

// Averages divide by the chunk count: segmenter time 10 over 4 chunks gives 2.500 ms and embedder
// time 2 over 4 gives 0.500 ms. The text after each average ("Embedder:", "Clustering:") shows
// which block that average closes.
TEST(PyannoteDiarizationTimings, AveragesArePerChunk) {
    PyannoteDiarizationTimings timings;
    timings.numberOfChunks = 4;
    timings.segmenterTime = 10;
    timings.embedderTime = 2;
    timings.inputAudioSeconds = 12.5;
    const std::string report = timings.debugDescription();
    EXPECT_NE(report.find("Audio Length: \t\t\t 12.5 seconds"), std::string::npos);
    EXPECT_NE(report.find("- Average Time per Chunk: \t 2.500 ms\nEmbedder:"), std::string::npos);
    EXPECT_NE(report.find("- Average Time per Chunk: \t 0.500 ms\nClustering:"), std::string::npos);
    EXPECT_NE(timings.description().find("segmenter_time: 10.000"), std::string::npos);
}

// Only the single-speaker variant yields a speakerId; a multiple-speaker value holding one id
// still differs from the single speaker with that id, and equal values must hash the same.
TEST(SpeakerInfo, IdsAndDescriptions) {
    EXPECT_EQ(SpeakerInfo::speaker(3).speakerId(), 3);
    EXPECT_EQ(SpeakerInfo::multiple({4}).speakerId(), std::nullopt);
    EXPECT_EQ(SpeakerInfo::noMatch().speakerIds(), std::vector<int64_t>{});
    EXPECT_EQ(SpeakerInfo::speaker(3).speakerIds(), std::vector<int64_t>{3});
    EXPECT_EQ(SpeakerInfo::speaker(1).description(), "Speaker 1");
    EXPECT_EQ(SpeakerInfo::multiple({0, 2}).description(), "Multiple Speakers: [0, 2]");
    EXPECT_EQ(SpeakerInfo::noMatch().description(), "No Speaker Matched");
    EXPECT_NE(SpeakerInfo::multiple({1}), SpeakerInfo::speaker(1));
    EXPECT_EQ(std::hash<SpeakerInfo>{}(SpeakerInfo::multiple({0, 2})),
              std::hash<SpeakerInfo>{}(SpeakerInfo::multiple({0, 2})));
}

// Each variant encodes as one key whose payload sits under "_0". Extra unknown keys are ignored
// when decoding, but two variant keys, no key, or a non-object all throw a type_error with the
// same message.
TEST(SpeakerInfo, JsonForms) {
    EXPECT_EQ(nlohmann::json(SpeakerInfo::speaker(3)).dump(), R"({"speakerId":{"_0":3}})");
    EXPECT_EQ(nlohmann::json(SpeakerInfo::multiple({0, 2})).dump(), R"({"multiple":{"_0":[0,2]}})");
    EXPECT_EQ(nlohmann::json(SpeakerInfo::noMatch()).dump(), R"({"noMatch":{}})");
    for (const auto &info : {SpeakerInfo::speaker(3), SpeakerInfo::multiple({0, 2}), SpeakerInfo::noMatch()})
        EXPECT_EQ(nlohmann::json(info).get<SpeakerInfo>(), info);
    EXPECT_EQ(nlohmann::json::parse(R"({"speakerId": {"_0": 1}, "other": 5})").get<SpeakerInfo>(),
              SpeakerInfo::speaker(1));
    for (const char *text : {R"({"speakerId": {"_0": 1}, "noMatch": {}})", "{}", "[]"}) {
        try {
            (void)nlohmann::json::parse(text).get<SpeakerInfo>();
            ADD_FAILURE() << text;
        } catch (const nlohmann::json::type_error &error) {
            EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
}

// The default strategy equals subsegment with 0.15. NaN thresholds never compare equal, as with
// plain float comparison. fromString ignores case, returns nullopt for unknown names, and 0.0 and
// -0.0 must hash alike.
TEST(SpeakerInfoStrategy, EqualityParsingAndHashing) {
    EXPECT_EQ(SpeakerInfoStrategy(), SpeakerInfoStrategy::subsegment(0.15f));
    EXPECT_NE(SpeakerInfoStrategy::subsegment(0.15f), SpeakerInfoStrategy::subsegment(0.2f));
    EXPECT_NE(SpeakerInfoStrategy::subsegment(0.15f), SpeakerInfoStrategy::segment());
    EXPECT_NE(SpeakerInfoStrategy::subsegment(NAN), SpeakerInfoStrategy::subsegment(NAN));
    EXPECT_EQ(SpeakerInfoStrategy::fromString("SEGMENT"), SpeakerInfoStrategy::segment());
    EXPECT_EQ(SpeakerInfoStrategy::fromString("Subsegment"), SpeakerInfoStrategy::subsegment(0.15f));
    EXPECT_EQ(SpeakerInfoStrategy::fromString("words"), std::nullopt);
    EXPECT_EQ(std::hash<SpeakerInfoStrategy>{}(SpeakerInfoStrategy::subsegment(0.0f)),
              std::hash<SpeakerInfoStrategy>{}(SpeakerInfoStrategy::subsegment(-0.0f)));
}

// what() returns the message exactly as it was passed in.
TEST(VoxtrelError, DescriptionIsTheMessage) {
    const VoxtrelError error(VoxtrelError::Kind::generic, "x");
    EXPECT_STREQ(error.what(), "x");
    EXPECT_EQ(error.kind(), VoxtrelError::Kind::generic);
}
