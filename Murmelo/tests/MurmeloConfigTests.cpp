/*
 * Checks that MurmeloConfig's long positional constructor keeps its arguments as given. With every
 * optional left empty and every pointer null, each component and option stays absent. With
 * concrete values, they come back unchanged, and the audio input config can be cleared again
 * afterwards.
 */
#include "Murmelo/Options/MurmeloConfig.h"

#include <gtest/gtest.h>

using namespace murmelo;

TEST(MurmeloConfig, AbsentArgumentsLeaveEveryComponentAndOptionAbsent) {
    // Only the log level and the false flags are real values; the log level is read back
    // unchanged.
    const MurmeloConfig config(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr, nullptr, false,
                               ventrix::Logging::LogLevel::debug, std::nullopt, std::nullopt, false, false);
    EXPECT_FALSE(config.model || config.downloadBase || config.modelRepo || config.modelToken || config.modelEndpoint || config.modelFolder);
    EXPECT_FALSE(config.computeOptions);
    EXPECT_FALSE(config.audioInputConfig());
    EXPECT_FALSE(config.audioProcessor || config.featureExtractor || config.audioEncoder || config.textDecoder || config.segmentSeeker ||
                 config.voiceActivityDetector);
    EXPECT_FALSE(config.logitsFilters);
    EXPECT_FALSE(config.verbose);
    EXPECT_EQ(config.logLevel, ventrix::Logging::LogLevel::debug);
}

TEST(MurmeloConfig, StoresWhatItIsGiven) {
    // The concrete values include a channel mode, SpecificChannel 1, that differs from a default.
    MurmeloConfig config(std::string("openai_whisper-base"), std::filesystem::path("/models"), std::string("repo/name"), std::string("secret"),
                         std::string("http://127.0.0.1:8080"), std::string("/models/base"), std::filesystem::path("/tokenizers"),
                         ModelComputeOptions(), AudioInputOptions(AudioInputOptions::SpecificChannel{1}, AudioInputOptions::FullFile{}),
                         nullptr, nullptr, nullptr, nullptr, std::vector<std::shared_ptr<LogitsFiltering>>{}, nullptr, nullptr, true,
                         ventrix::Logging::LogLevel::error, true, false, true, true);
    EXPECT_EQ(config.model, "openai_whisper-base");
    // The channel mode chosen in the constructor comes back out of audioInputConfig.
    EXPECT_EQ(config.audioInputConfig()->channelMode, AudioInputOptions::ChannelMode(AudioInputOptions::SpecificChannel{1}));
    EXPECT_EQ(config.prewarm, true);
    EXPECT_EQ(config.load, false);
    // Clearing works even after the constructor set a config.
    config.setAudioInputConfig(std::nullopt);
    EXPECT_FALSE(config.audioInputConfig());
}
