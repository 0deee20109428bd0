/*
 * Tests the incremental loader in AudioProcessor, which reads a file on a producer thread and
 * hands it out as chunks through a stream. Each test writes a WAV into a temporary folder and
 * opens a stream with a chunk duration in seconds, a number of chunk slots, a window length in
 * samples and an energy detector. It then pulls chunks with next() and calls each chunk's
 * completionSignal to give back its slot. The tests cover the order of argument checks, gapless
 * offsets compared with a whole-file load, waiting for free slots and cancelling, empty input, and
 * the error path for an unreadable file.
 */
#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/EnergyVAD.h"
#include "Murmelo/Audio/IncrementalAudioStream.h"

#include "LogCapture.h"
#include "Murmelo/Engine/WhisperError.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace murmelo;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

// Sums all channels into one; every test loads with this mode.
const AudioInputOptions::ChannelMode allChannels = AudioInputOptions::SumChannels{};

/// `seconds` of 16 kHz speech-like bursts: 2.5 s of tone, 0.5 s of silence, repeated. Each
/// sample's value encodes its index, so that gaps and overlaps show.
std::filesystem::path burstFile(const std::filesystem::path &folder, int seconds) {
    // One sample per 1/16000 s, so 10 s gives the 160000 samples the short-file test expects in a
    // single chunk.
    std::vector<float> samples(size_t(seconds) * 16000);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The pattern repeats every 48000 samples (3 s), and indices 40000 to 47999 of each repeat
        // (the last 0.5 s) are zero.
        const bool silent = (i % 48000) >= 40000;
        // The sine of the index gives the samples different values along the file, so a shifted or
        // doubled chunk fails the std::equal check.
        samples[i] = silent ? 0.0f : 0.3f * float(std::sin(double(i) * 0.2));
    }
    const auto path = folder / "bursts.wav";
    WavFile::write(path, samples, 16000);
    return path;
}

// A new EnergyVAD is made for each load.
std::shared_ptr<const VoiceActivityDetector> detector() { return std::make_shared<EnergyVAD>(); }

} // namespace

// The path never exists, yet every bad duration reports the duration error: settings are checked
// before the file is looked up. Zero, negative, infinite and NaN durations are all refused.
TEST(IncrementalLoading, RefusesBadSettingsBeforeLookingForTheFile) {
    const std::string missing = "/nonexistent/file.wav";
    for (double duration : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            AudioProcessor::loadAudioIncrementally(missing, allChannels, duration, 2, 480000, detector());
            FAIL();
        } catch (const WhisperError &error) {
            EXPECT_STREQ(error.what(), "Incremental chunk duration must be greater than 0");
        }
    }
    try {
        // A valid duration with zero slots gets the buffer-size error, still before any file
        // lookup.
        AudioProcessor::loadAudioIncrementally(missing, allChannels, 120.0, 0, 480000, detector());
        FAIL();
    } catch (const WhisperError &error) {
        EXPECT_STREQ(error.what(), "Incremental chunk buffer size must be greater than 0");
    }
    try {
        // Only when every setting is valid does the missing path surface, with the path appended
        // to the message.
        AudioProcessor::loadAudioIncrementally(missing, allChannels, 120.0, 2, 480000, detector());
        FAIL();
    } catch (const WhisperError &error) {
        EXPECT_EQ(std::string(error.what()), "Audio file not found at path: " + missing);
    }
}

// 10 s is shorter than one 120-s piece, so the whole file comes as one chunk at offset 0, and
// after that chunk is completed next() returns empty.
TEST(IncrementalLoading, ShortFileComesInOneRound) {
    TemporaryDirectory dir;
    const auto path = burstFile(dir.path(), 10);
    auto stream = AudioProcessor::loadAudioIncrementally(path.string(), allChannels, 120.0, 2, 480000, detector());
    auto chunk = stream->next();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->audioChunk.seekOffsetIndex, 0);
    EXPECT_EQ(chunk->audioChunk.audioSamples.size(), 160000u);
    chunk->completionSignal();
    EXPECT_FALSE(stream->next());
}

TEST(IncrementalLoading, LongFileChunksFollowEachOtherWithoutGaps) {
    // 60 s read in pieces of 7 s with windows of 5 s (the same rounds as 10 minutes in 120-s pieces
    // with 30-s windows, scaled down).
    TemporaryDirectory dir;
    const auto path = burstFile(dir.path(), 60);
    const auto whole = AudioProcessor::loadAudioAsFloatArray(path.string(), allChannels);
    // Pieces of 7 s are 112000 samples and windows are 80000 samples (5 s), so no chunk may exceed
    // 80000.
    auto stream = AudioProcessor::loadAudioIncrementally(path.string(), allChannels, 7.0, 2, 80000, detector());
    int64_t expectedOffset = 0;
    size_t chunks = 0;
    while (auto chunk = stream->next()) {
        const auto &audio = chunk->audioChunk;
        EXPECT_EQ(audio.seekOffsetIndex, expectedOffset);
        EXPECT_LE(audio.audioSamples.size(), 80000u);
        // Asserted rather than expected, so that std::equal below never reads past the end of the
        // reference.
        ASSERT_LE(size_t(audio.seekOffsetIndex) + audio.audioSamples.size(), whole.size());
        EXPECT_TRUE(std::equal(audio.audioSamples.begin(), audio.audioSamples.end(), whole.begin() + audio.seekOffsetIndex));
        // The next chunk must start exactly where this one ended: no gap and no overlap.
        expectedOffset = audio.seekOffsetIndex + int64_t(audio.audioSamples.size());
        chunk->completionSignal();
        ++chunks;
    }
    // 960000 samples in windows of at most 80000 need at least 12 chunks.
    EXPECT_GE(chunks, 12u);
    // 16000 samples is 1 s, the most that may remain unread at the end.
    EXPECT_GT(expectedOffset, int64_t(whole.size()) - 16000); // at most the padding is left over
}

// With 2 slots and two chunks held, the producer has to wait; the sleep gives it time to fill the
// free slots if any were wrongly left open.
TEST(IncrementalLoading, ProducerWaitsForFreeSlotsAndEndsWhenTheConsumerLeaves) {
    TemporaryDirectory dir;
    const auto path = burstFile(dir.path(), 60);
    auto stream = AudioProcessor::loadAudioIncrementally(path.string(), allChannels, 7.0, 2, 80000, detector());
    auto first = stream->next();
    auto second = stream->next();
    ASSERT_TRUE(first && second);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(stream->controller()->activeChunks(), 2);
    // Signalling more often than chunks were handed out never goes below zero.
    first->completionSignal();
    // The extra signals must not push the active count below zero or free a slot twice.
    first->completionSignal();
    first->completionSignal();
    // One slot was freed, so a third chunk can be handed out.
    auto third = stream->next();
    ASSERT_TRUE(third);
    // Cancelling marks the controller terminated while the producer may be waiting for a slot, so
    // that the reset below can join it.
    stream->cancel();
    EXPECT_TRUE(stream->controller()->isTerminated());
    stream.reset(); // joins the producer, which must not hang in its slot request
    SUCCEED();
}

TEST(IncrementalLoading, EmptyFileFinishesAtOnce) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "empty.wav";
    // A WAV with no samples at all.
    WavFile::write(path, {}, 16000);
    auto stream = AudioProcessor::loadAudioIncrementally(path.string(), allChannels, 120.0, 2, 480000, detector());
    // The first call already returns empty; no chunk is produced.
    EXPECT_FALSE(stream->next());
}

TEST(IncrementalLoading, AnUnreadableFileEndsTheStreamWithAnError) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "noise.wav";
    // Plain text instead of a wave header.
    std::ofstream(path) << "this is not a wave file";
    // Created before the load so that the producer's error line is captured.
    murmelo::testing::LogCapture log;
    auto stream = AudioProcessor::loadAudioIncrementally(path.string(), allChannels, 120.0, 2, 480000, detector());
    // The producer's failure reaches the consumer as a WhisperError thrown from next().
    EXPECT_THROW(stream->next(), WhisperError);
    EXPECT_TRUE(log.contains("Error loading audio file incrementally: "));
}
