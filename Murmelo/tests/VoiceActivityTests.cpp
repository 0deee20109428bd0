/*
 * Checks the audio front end by feeding synthetic sample vectors to the energy measures, the
 * frame-based voice detector, the chunker that splits long audio at silences, the clip preparation
 * and the step that moves per-chunk results back onto one time line. The helpers build loud
 * alternating signals with chosen frames zeroed, and reduce chunk lists to (offset, length) pairs.
 * Each expectation is then a plain number that can be traced by hand. Sample counts assume 16000
 * samples per second and frames of 1600 samples.
 */
#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/ChunkSeekOffsets.h"
#include "Murmelo/Audio/EnergyVAD.h"
#include "Murmelo/Audio/SeekClips.h"
#include "Murmelo/Audio/VADAudioChunker.h"

#include "LogCapture.h"
#include "Murmelo/Decoding/TranscriptionResult.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Options/DecodingOptions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;

namespace {

/// Loud noise-like signal, with the frames (of 1600 samples) in [from, to) silent.
std::vector<float> loudWithSilences(size_t count, std::vector<std::pair<int64_t, int64_t>> silentFrames = {}) {
    std::vector<float> samples(count);
    // Alternating +0.5 and -0.5 gives every frame that is not zeroed an RMS of 0.5, so only the
    // zeroed frames can read as silent.
    for (size_t i = 0; i < count; ++i) samples[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    for (auto [from, to] : silentFrames) {
        // The end is clamped to count, so a silent range reaching past the signal only zeroes
        // samples that exist; {2, 5} zeroes samples 3200 to 7999.
        for (int64_t i = from * 1600; i < std::min<int64_t>(int64_t(count), to * 1600); ++i) samples[size_t(i)] = 0.0f;
    }
    return samples;
}

// Only the offset and length of each chunk are kept, which is enough to compare a whole chunk
// layout in one EXPECT_EQ.
std::vector<std::pair<int64_t, size_t>> layout(const std::vector<AudioChunk> &chunks) {
    std::vector<std::pair<int64_t, size_t>> result;
    for (const auto &chunk : chunks) result.emplace_back(chunk.seekOffsetIndex, chunk.audioSamples.size());
    return result;
}

} // namespace

TEST(EnergyMeasures, RelativeEnergyOnADecibelScale) {
    auto constant = [](float value) { return std::vector<float>(1600, value); };
    EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(constant(0.001f), std::nullopt), 0.0f, 1e-5);
    // The expected values fit a scale that is linear in decibels, from -60 dB (0) to 0 dB (1):
    // 0.01 is -40 dB, giving (-40 + 60) / 60 = 1/3.
    EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(constant(0.01f), std::nullopt), 1.0f / 3.0f, 1e-4);
    EXPECT_EQ(AudioProcessor::calculateRelativeEnergy(constant(1.0f), std::nullopt), 1.0f);
    // All-zero input is expected to give 0, not a log of zero.
    EXPECT_EQ(AudioProcessor::calculateRelativeEnergy(constant(0.0f), std::nullopt), 0.0f);
    // A reference equal to the signal's level gives 0, and so does an infinite reference.
    EXPECT_EQ(AudioProcessor::calculateRelativeEnergy(constant(0.2f), 0.2f), 0.0f);
    EXPECT_EQ(AudioProcessor::calculateRelativeEnergy(constant(0.2f), std::numeric_limits<float>::infinity()), 0.0f);
    // Expected: the RMS, then the largest and smallest absolute values; here sqrt(1.5625 / 4) =
    // 0.625, with -1.0 counting as 1.0 and 0.25 as the smallest.
    const auto [avg, largest, smallest] = AudioProcessor::calculateEnergy(std::vector<float>{0.5f, -1.0f, 0.25f, -0.5f});
    EXPECT_FLOAT_EQ(avg, std::sqrt((0.25f + 1.0f + 0.0625f + 0.25f) / 4.0f));
    EXPECT_EQ(largest, 1.0f);
    EXPECT_EQ(smallest, 0.25f);
}

TEST(EnergyMeasures, VoiceDetectionLooksAtTheOlderPartOfRecentBuffers) {
    std::vector<float> energies(30, 0.1f);
    energies[25] = 0.9f; // among the newest ten: not checked
    EXPECT_FALSE(AudioProcessor::isVoiceDetected(energies, 2.0f, 0.3f));
    // Index 15 lies in the older part that is checked, so one high value there is enough.
    energies[15] = 0.9f;
    EXPECT_TRUE(AudioProcessor::isVoiceDetected(energies, 2.0f, 0.3f));
    // An empty list gives false, and so does a zero first argument.
    EXPECT_FALSE(AudioProcessor::isVoiceDetected({}, 2.0f, 0.3f));
    EXPECT_FALSE(AudioProcessor::isVoiceDetected(energies, 0.0f, 0.3f));
    // A NaN at the checked index is still expected to count as voice.
    energies[15] = std::nanf("");
    EXPECT_TRUE(AudioProcessor::isVoiceDetected(energies, 2.0f, 0.3f));
}

TEST(EnergyMeasures, FramesCoverTheSamplesWithTheLastOneShort) {
    std::vector<float> samples(4000, 0.0f);
    std::fill(samples.begin() + 3200, samples.end(), 0.5f);
    // 4000 samples in frames of 1600 make frames of 1600, 1600 and 800 samples; only the last,
    // short frame holds the 0.5 samples, so only it is above 0.02.
    EXPECT_EQ(AudioProcessor::calculateVoiceActivityInChunks(samples, 3, 1600, 0, 0.02f), (std::vector<bool>{false, false, true}));
    // 1601 samples need two frames: one full frame and one of a single sample. No samples give no
    // frames.
    EXPECT_EQ(EnergyVAD().voiceActivity(std::vector<float>(1601, 0.5f)).size(), 2u);
    EXPECT_TRUE(EnergyVAD().voiceActivity({}).empty());
    const auto ranges = AudioProcessor::calculateNonSilentChunks(loudWithSilences(16000, {{2, 5}}));
    // Frames 2 to 5 are silent, so the loud half-open ranges are samples 0 to 3200 and 8000 to the
    // end.
    EXPECT_EQ(ranges, (std::vector<std::pair<int64_t, int64_t>>{{0, 3200}, {8000, 16000}}));
    // 25 frames map to 2.5 s, so a default frame is 0.1 s.
    EXPECT_FLOAT_EQ(EnergyVAD().frameToSeconds(25), 2.5f);
    // 0.05 s at 16000 samples per second is 800 samples of overlap.
    EXPECT_EQ(EnergyVAD::withSeconds(16000, 0.1f, 0.05f).frameOverlapSamples(), 800);
}

TEST(VoiceActivityDetector, LongestSilenceKeepsTheEarliestOfEqualRuns) {
    const EnergyVAD vad;
    EXPECT_EQ(vad.longestSilence({true, true}), std::nullopt);
    // Ranges are half-open frame indices; with no false frame the result is nullopt.
    EXPECT_EQ(vad.longestSilence({false, true, false, false}), std::make_pair(int64_t(2), int64_t(4)));
    // Both runs are two frames long; the tie goes to the first one, (0, 2).
    EXPECT_EQ(vad.longestSilence({false, false, true, false, false}), std::make_pair(int64_t(0), int64_t(2)));
}

TEST(VADAudioChunker, CutsInTheMiddleOfTheLongestSilence) {
    const VADAudioChunker chunker(16000);
    // Short audio: one chunk, whatever the clips say.
    DecodingOptions clipped;
    clipped.clipTimestamps = {1.0f, 2.0f};
    // 1000 samples fit in a 480000-sample window, so the clips are ignored and the whole signal is
    // one chunk at offset 0.
    EXPECT_EQ(layout(chunker.makeAudioChunks(std::vector<float>(1000, 0.1f), 480000, &clipped)), (std::vector<std::pair<int64_t, size_t>>{{0, 1000}}));

    // No silence at all: cut at the window's end.
    EXPECT_EQ(layout(chunker.makeAudioChunks(loudWithSilences(600000), 480000)),
              (std::vector<std::pair<int64_t, size_t>>{{0, 480000}, {480000, 120000}}));

    // The second half of the first window starts at 240000 (frame 150 of the audio); a silence of
    // its frames 100 to 140 puts the cut at 240000 + 120 × 1600.
    const auto withSilence = chunker.makeAudioChunks(loudWithSilences(600000, {{250, 290}}), 480000);
    // The size is asserted first so that a single chunk ends the test instead of indexing past the
    // vector.
    ASSERT_GE(withSilence.size(), 2u);
    EXPECT_EQ(withSilence[1].seekOffsetIndex, 240000 + 120 * 1600);

    // Two silences of the same length: the earlier decides.
    const auto twoSilences = chunker.makeAudioChunks(loudWithSilences(600000, {{160, 170}, {260, 270}}), 480000);
    // In the second half of the window, which starts at frame 150, the silences are frames 10 to
    // 20 and 110 to 120. The middle of the earlier one, frame 15, gives 240000 + 24000 = 264000.
    EXPECT_EQ(twoSilences[1].seekOffsetIndex, 240000 + 15 * 1600);
}

TEST(VADAudioChunker, ClipsAreClampedToTheAudio) {
    const VADAudioChunker chunker(16000);
    const auto samples = loudWithSilences(600000);
    DecodingOptions options;
    options.clipTimestamps = {10.0f, 10.5f}; // shorter than the padding
    // 10.0 to 10.5 s is samples 160000 to 168000, only 8000 samples long, and yields no chunk.
    EXPECT_TRUE(chunker.makeAudioChunks(samples, 480000, &options).empty());
    options.clipTimestamps = {20.0f, 90.0f}; // ends past the audio: clamped, never read past it
    const auto chunks = chunker.makeAudioChunks(samples, 480000, &options);
    // 20 s is sample 320000. The end, 1440000, is clamped to 600000, which leaves 280000 samples:
    // less than one window, so one chunk.
    EXPECT_EQ(layout(chunks), (std::vector<std::pair<int64_t, size_t>>{{320000, 280000}}));
    options.clipTimestamps = {50.0f}; // starts after the last sample: nothing to cut
    // 50 s is sample 800000, past the 600000 samples of the audio.
    EXPECT_TRUE(chunker.makeAudioChunks(samples, 480000, &options).empty());
}

TEST(SeekClips, AreClampedToTheAudioAndEmptyOnesDropped) {
    using Clips = std::vector<SeekClip>;
    // No timestamps give one clip over the whole audio.
    EXPECT_EQ(prepareSeekClips(100000, {}), (Clips{{0, 100000}}));
    EXPECT_EQ(prepareSeekClips(100000, {1.0f}), (Clips{{16000, 100000}}));
    // Timestamps pair up as start and end, and a lone last start runs to the end: (1.0, 2.5)
    // becomes 16000 to 40000, and 4.0 becomes 64000 to 100000.
    EXPECT_EQ(prepareSeekClips(100000, {1.0f, 2.5f, 4.0f}), (Clips{{16000, 40000}, {64000, 100000}}));
    EXPECT_EQ(prepareSeekClips(100000, {2.0f, 1.0f}), Clips{});       // reversed
    // The negative start is clamped to 0; 3.0 s is sample 48000.
    EXPECT_EQ(prepareSeekClips(100000, {-1.0f, 3.0f}), (Clips{{0, 48000}}));
    // Clips keep the given order rather than being sorted. Ends past the audio (9 s is sample
    // 144000, 99 s far more) are clamped to 100000.
    EXPECT_EQ(prepareSeekClips(100000, {5.0f, 9.0f, 1.0f, 99.0f}), (Clips{{80000, 100000}, {16000, 100000}}));
    // 0.00003125 × 16000 = 0.5 samples.
    EXPECT_EQ(prepareSeekClips(100000, {0.00003125f}), (Clips{{1, 100000}})); // 0.5 sample rounds away from zero
}

TEST(ChunkSeekOffsets, MoveResultsOntoTheRecordingsTimeLine) {
    auto makeResult = [] {
        TranscriptionSegment segment;
        segment.seek = 10;
        segment.start = 1.0f;
        segment.end = 2.0f;
        segment.words = std::vector<WordTiming>{WordTiming{}};
        segment.words->front().start = 1.5f;
        segment.words->front().end = 1.75f;
        return std::make_shared<TranscriptionResult>("text", std::vector<TranscriptionSegment>{segment}, "en", TranscriptionTimings{});
    };
    // The third offset, 251, is not a multiple of 1600, so it checks that offsets are applied per
    // sample.
    const std::vector<AudioChunk> chunks{{0, {}}, {480000, {}}, {251, {}}};
    const auto results = applyChunkSeekOffsets({std::vector{makeResult()}, std::vector{makeResult()}, std::vector{makeResult()}}, chunks);
    ASSERT_EQ(results.size(), 3u);
    // An offset of 480000 samples adds 480000 to seek and 480000 / 16000 = 30 s to each time: 1.0
    // becomes 31.0, and the word end 1.75 becomes 31.75.
    EXPECT_EQ(results[1]->segments()[0].seek, 480010);
    EXPECT_FLOAT_EQ(results[1]->segments()[0].start, 31.0f);
    EXPECT_FLOAT_EQ(results[1]->segments()[0].words->front().end, 31.75f);
    EXPECT_EQ(results[1]->seekTime(), 30.0f);
    EXPECT_EQ(results[2]->segments()[0].seek, 10 + 251); // the exact sample offset
}

TEST(ChunkSeekOffsets, AFailedChunkFailsTheWholeTranscription) {
    const std::vector<AudioChunk> chunks{{0, {}}, {480000, {}}, {960000, {}}};
    auto empty = std::make_shared<TranscriptionResult>("", std::vector<TranscriptionSegment>{}, "en", TranscriptionTimings{});
    murmelo::testing::LogCapture log;
    try {
        // The exception stored for chunk 1 is expected to surface with the same WhisperError case,
        // and the log names the chunk by its 0-based position.
        applyChunkSeekOffsets({std::vector{empty}, std::make_exception_ptr(WhisperError::decodingFailed("Decoding failed")), std::vector{empty}},
                              chunks);
        FAIL() << "a missing stretch must not pass as a complete transcript";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::decodingFailed);
    }
    EXPECT_TRUE(log.contains("Error transcribing chunk 1: Decoding failed"));
}
