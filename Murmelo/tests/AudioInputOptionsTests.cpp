/*
 * Tests AudioInputOptions' default values, equality and hashing of ChannelMode, and its JSON form,
 * which keys each case by name and holds its payload under "_0". It also tests AudioProcessor's
 * cut of samples to a fixed model window, as a static call and through an instance.
 */
#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Options/AudioInputOptions.h"

#include "LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

using namespace murmelo;
using ChannelMode = AudioInputOptions::ChannelMode;

TEST(AudioInputOptions, DefaultsAndEquality) {
    const AudioInputOptions options;
    EXPECT_EQ(options.channelMode, ChannelMode(AudioInputOptions::SumChannels{}));
    EXPECT_EQ(options.audioLoadingMode, AudioInputOptions::AudioLoadingMode(AudioInputOptions::Incremental{120.0, 2}));
    // SumChannels with no index list and SumChannels with an empty list are different values.
    EXPECT_NE(ChannelMode(AudioInputOptions::SumChannels{}), ChannelMode(AudioInputOptions::SumChannels{std::vector<int64_t>{}}));
    // Four entries, one a duplicate SpecificChannel{1}, leave three in the set, which relies on
    // std::hash for ChannelMode.
    std::unordered_set<ChannelMode> modes{AudioInputOptions::SumChannels{}, AudioInputOptions::SpecificChannel{1},
                                          AudioInputOptions::SumChannels{std::vector<int64_t>{0, 1}}, AudioInputOptions::SpecificChannel{1}};
    EXPECT_EQ(modes.size(), 3u);
}

TEST(AudioInputOptions, ChannelModeJson) {
    const std::vector<std::pair<ChannelMode, std::string>> cases{
        {AudioInputOptions::SpecificChannel{2}, R"({"specificChannel":{"_0":2}})"},
        {AudioInputOptions::SumChannels{std::vector<int64_t>{0, 1}}, R"({"sumChannels":{"_0":[0,1]}})"},
        {AudioInputOptions::SumChannels{}, R"({"sumChannels":{}})"},
    };
    for (const auto &[mode, text] : cases) {
        EXPECT_EQ(nlohmann::json(mode).dump(), text);
        EXPECT_EQ(nlohmann::json::parse(text).get<ChannelMode>(), mode);
    }
    // A null payload reads as SumChannels with no list, and a key that names no case does not
    // count against the one-key rule.
    EXPECT_EQ(nlohmann::json::parse(R"({"sumChannels":{"_0":null},"other":1})").get<ChannelMode>(), ChannelMode(AudioInputOptions::SumChannels{}));
    // No case key at all, or two case keys, each raise a type_error.
    for (const char *text : {"{}", R"({"specificChannel":{"_0":1},"sumChannels":{}})"}) {
        try {
            (void)nlohmann::json::parse(text).get<ChannelMode>();
            FAIL() << text;
        } catch (const nlohmann::json::type_error &error) {
            EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
    EXPECT_THROW((void)nlohmann::json::parse(R"({"specificChannel":{}})").get<ChannelMode>(), nlohmann::json::exception);
}

TEST(WindowCut, PadsOrTrimsToTheModelWindow) {
    const std::vector<float> samples(100, 0.5f);
    // 100 samples are padded with zeros up to 480000.
    const auto window = AudioProcessor::padOrTrimAudio(std::span<const float>(samples), 0, 480000);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->shape(), (std::vector<int64_t>{480000}));
    EXPECT_EQ(window->data<float>()[99], 0.5f);
    EXPECT_EQ(window->data<float>()[100], 0.0f);
    EXPECT_EQ(window->data<float>()[479999], 0.0f);
    // Starting at 90 and taking 5 gives samples 90 to 94.
    const auto trimmed = AudioProcessor::padOrTrimAudio(std::span<const float>(samples), 90, 5);
    EXPECT_EQ(trimmed->count(), 5);

    murmelo::testing::LogCapture log;
    // A start equal to the sample count is refused and logged.
    EXPECT_FALSE(AudioProcessor::padOrTrimAudio(std::span<const float>(samples), 100, 480000));
    EXPECT_TRUE(log.contains("startIndex is outside the buffer size"));
    EXPECT_FALSE(AudioProcessor::padOrTrimAudio(std::span<const float>(), 0, 10));
    const AudioProcessor processor;
    // The instance method returns a variant that holds an MLMultiArray.
    const auto marker = processor.padOrTrimSamples(samples, 0, 200);
    ASSERT_TRUE(marker);
    EXPECT_TRUE(std::holds_alternative<platform::ml::MLMultiArray>(*marker));
}
