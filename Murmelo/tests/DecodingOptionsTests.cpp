/*
 * Tests for how DecodingOptions are built and stored as JSON. make fills in defaults and fixes
 * language detection from the prefill setting. Serialising leaves absent optional fields out
 * entirely, and reading requires some keys but ignores unknown ones. Tasks are read and written as
 * one-key objects, and chunking strategies as exact lowercase strings.
 */
#include "Murmelo/Options/DecodingOptions.h"

#include <gtest/gtest.h>

using namespace murmelo;

TEST(DecodingOptions, DefaultsAndNormalisation) {
    const DecodingOptions defaults = DecodingOptions::make({});
    EXPECT_EQ(defaults, DecodingOptions{});
    EXPECT_FALSE(defaults.detectLanguage);
    EXPECT_TRUE(defaults.suppressTokens.empty());
    EXPECT_EQ(defaults.concurrentWorkerCount, 16);
    EXPECT_EQ(defaults.topK, 5);
    EXPECT_EQ(defaults.sampleLength, 224);
    EXPECT_EQ(defaults.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(defaults.noSpeechThreshold, 0.6f);

    // With the prefill prompt off, make turns language detection on unless the caller explicitly
    // sets it to false.
    EXPECT_TRUE(DecodingOptions::make({.usePrefillPrompt = false}).detectLanguage);
    EXPECT_FALSE(DecodingOptions::make({.usePrefillPrompt = false, .detectLanguage = false}).detectLanguage);
    EXPECT_TRUE(DecodingOptions::make({.usePrefillPrompt = true, .detectLanguage = true}).detectLanguage);
    // A worker count of 0 is kept as given and is not replaced by the default of 16.
    EXPECT_EQ(DecodingOptions::make({.concurrentWorkerCount = 0}).concurrentWorkerCount, 0);
    EXPECT_EQ(DecodingOptions::make({.suppressTokens = std::vector<int64_t>{1, 2}}).suppressTokens,
              (std::vector<int64_t>{1, 2}));
}

TEST(DecodingOptions, DefaultJsonLeavesOptionalKeysOutAndWritesThresholds) {
    const nlohmann::json json = DecodingOptions{};
    for (const char *key : {"language", "maxInitialTimestamp", "maxWindowSeek", "promptTokens", "prefixTokens",
                            "chunkingStrategy"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(json.at("compressionRatioThreshold").dump(), "2.4");
    // The default of -1 dumps as "-1.0", so this threshold is held as a floating-point value.
    EXPECT_EQ(json.at("logProbThreshold").dump(), "-1.0");
    EXPECT_EQ(json.at("firstTokenLogProbThreshold").dump(), "-1.5");
    EXPECT_EQ(json.at("noSpeechThreshold").dump(), "0.6");
    EXPECT_EQ(json.at("task"), nlohmann::json::parse(R"({"transcribe":{}})"));
    // The default object has 21 keys, none of which are the six optional keys checked above.
    EXPECT_EQ(json.size(), 21u);
}

TEST(DecodingOptions, JsonRoundTripAndRequiredKeys) {
    DecodingOptions options = DecodingOptions::make({
        .task = DecodingTask::translate,
        .language = "de",
        .temperature = 0.3f,
        .maxInitialTimestamp = 1.5f,
        .maxWindowSeek = 100000,
        .clipTimestamps = {1.25f, 7.5f},
        .promptTokens = std::vector<int64_t>{5, 6},
        .prefixTokens = std::vector<int64_t>{7},
        .suppressTokens = std::vector<int64_t>{-1, 50},
        .compressionRatioThreshold = std::nullopt,
        .chunkingStrategy = ChunkingStrategy::vad,
    });
    const nlohmann::json json = options;
    // A threshold set to nullopt drops its key rather than writing null.
    EXPECT_FALSE(json.contains("compressionRatioThreshold"));
    EXPECT_EQ(json.at("chunkingStrategy"), "vad");
    EXPECT_EQ(json.get<DecodingOptions>(), options);

    auto withoutWorkers = json;
    withoutWorkers.erase("concurrentWorkerCount");
    // concurrentWorkerCount is a required key when reading, so removing it makes get throw.
    EXPECT_THROW(withoutWorkers.get<DecodingOptions>(), nlohmann::json::exception);

    auto nullLanguage = json;
    // A null language reads back as an empty optional, and the unknown key is ignored rather than
    // rejected.
    nullLanguage["language"] = nullptr;
    nullLanguage["unknownKey"] = 3;
    EXPECT_FALSE(nullLanguage.get<DecodingOptions>().language.has_value());

    auto wrongType = json;
    // A present key of the wrong type throws instead of falling back to its default.
    wrongType["verbose"] = "yes";
    EXPECT_THROW(wrongType.get<DecodingOptions>(), nlohmann::json::exception);
}

TEST(DecodingOptions, TaskAndChunkingStrategyJsonForms) {
    EXPECT_EQ(nlohmann::json(DecodingTask::translate).dump(), R"({"translate":{}})");
    // Keys that name no task are skipped, so "other" does not count toward the one-key rule.
    EXPECT_EQ(nlohmann::json::parse(R"({"translate":{},"other":1})").get<DecodingTask>(), DecodingTask::translate);
    // Both two task keys and none give a type_error with the same message.
    for (const char *text : {R"({"transcribe":{},"translate":{}})", "{}"}) {
        try {
            (void)nlohmann::json::parse(text).get<DecodingTask>();
            ADD_FAILURE() << text;
        } catch (const nlohmann::json::type_error &error) {
            EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
    EXPECT_EQ(toString(DecodingTask::transcribe), "transcribe");
    EXPECT_EQ(chunkingStrategyFromRawValue("vad"), ChunkingStrategy::vad);
    // Raw values match case-sensitively, so "VAD" gives no strategy.
    EXPECT_FALSE(chunkingStrategyFromRawValue("VAD").has_value());
    EXPECT_THROW(nlohmann::json("sometimes").get<ChunkingStrategy>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json("none").get<ChunkingStrategy>(), ChunkingStrategy::none);
}
