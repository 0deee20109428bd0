/*
 * Checks the text and audio helpers by their visible results: compression ratios of token lists
 * and strings, the frame and format rules of AudioProcessor::appendContents, and two engine
 * helpers. A LogCapture collects log lines during each test, so the failure paths are checked both
 * by their return value and by the message they log.
 */
#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Decoding/TextUtilities.h"
#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/TranscriptionUtilities.h"
#include "VentrixCore/Core/SystemInfo.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace {

using murmelo::testing::LogCapture;
using platform::media::AudioBuffer;
using platform::media::AudioFormat;
namespace TextUtilities = murmelo::TextUtilities;

constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(CompressionRatio, RawDeflateOfTokensAndOfText) {
    // The 12 bytes of 1, 2, 3 deflate (raw, no zlib header or checksum) to 11 bytes.
    EXPECT_FLOAT_EQ(TextUtilities::compressionRatio(std::vector<int64_t>{1, 2, 3}), 12.0f / 11.0f);
    // Nothing to compress: 0 bytes over the 2 bytes of an empty stream.
    EXPECT_EQ(TextUtilities::compressionRatio(std::vector<int64_t>{}), 0.0f);

    // The 11 bytes of text grow to 13 after deflate, so short text gives a ratio below 1.
    EXPECT_FLOAT_EQ(TextUtilities::compressionRatio(std::string_view("hello world")), 11.0f / 13.0f);
    std::string looping;
    for (int i = 0; i < 40; ++i) looping += "la ";
    // Forty repeats of "la " make 120 bytes, and a ratio of 15 means they deflate to 8 bytes.
    EXPECT_FLOAT_EQ(TextUtilities::compressionRatio(looping), 15.0f);
    // A looping text reads far above the usual fallback threshold, ordinary speech below it.
    EXPECT_GT(TextUtilities::compressionRatio(looping), 2.4f);
    EXPECT_LT(TextUtilities::compressionRatio(std::string_view(" And so my fellow Americans, ask not what your country can do.")), 2.4f);

    LogCapture log;
    // An empty token list gives 0, but an empty string gives infinity.
    EXPECT_EQ(TextUtilities::compressionRatio(std::string_view()), infinity);
    EXPECT_TRUE(log.lines().empty()) << "an empty text is no error";
    // Each of these byte strings is rejected as UTF-8, so the ratio is infinity and an encoding
    // error is logged.
    for (const char *malformed : {"\xff", "abc\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        EXPECT_EQ(TextUtilities::compressionRatio(std::string_view(malformed)), infinity) << malformed;
    }
    EXPECT_TRUE(log.contains("String encoding error"));
    EXPECT_GT(TextUtilities::compressionRatio(std::string_view("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4")), 0.0f);
}

// Builds a buffer with the given capacity and frame length and fills channel c with consecutive
// values from start + c × 10000, so each sample's value shows its source frame and channel. frames
// must not exceed capacity.
AudioBuffer bufferOf(AudioFormat format, uint32_t capacity, uint32_t frames, float start = 0) {
    AudioBuffer buffer(format, capacity);
    for (int c = 0; c < format.channelCount; ++c) {
        std::iota(buffer.channel(c), buffer.channel(c) + frames, start + float(c) * 10000);
    }
    buffer.setFrameLength(frames);
    return buffer;
}

TEST(AudioBufferAppend, AppendsWhatFitsAndRefusesTheRest) {
    using murmelo::AudioProcessor;
    const AudioFormat stereo{16000, 2};
    LogCapture log;

    // Frames 500..1499 of a 1,200-frame source do not exist: nothing is appended.
    auto destination = bufferOf(stereo, 2000, 1400);
    const auto source = bufferOf(stereo, 1200, 1200, 100);
    EXPECT_FALSE(AudioProcessor::appendContents(destination, source, 500, 1000));
    EXPECT_TRUE(log.contains("Insufficient audio in buffer"));
    EXPECT_EQ(destination.frameLength(), 1400u);

    // Only 600 frames of room: 600 are appended, in every channel.
    EXPECT_TRUE(AudioProcessor::appendContents(destination, source, 100, 1000));
    EXPECT_TRUE(log.contains("Insufficient space in buffer, reducing frame count to fit"));
    ASSERT_EQ(destination.frameLength(), 2000u);
    // The destination holds 1400 of 2000 frames, so source frames 100..699 land at 1400..1999. The
    // source counts from 100, so those frames hold 200..799.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(destination.channel(c)[1399], 1399.0f + float(c) * 10000);
        EXPECT_EQ(destination.channel(c)[1400], 200.0f + float(c) * 10000);
        EXPECT_EQ(destination.channel(c)[1999], 799.0f + float(c) * 10000);
    }

    // One format differs only in sample rate and the other only in channel count. Each mismatch on
    // its own refuses the append and leaves the target empty.
    for (const AudioFormat other : {AudioFormat{44100, 2}, AudioFormat{16000, 1}}) {
        auto target = bufferOf(stereo, 100, 0);
        EXPECT_FALSE(AudioProcessor::appendContents(target, bufferOf(other, 10, 10), 0, 10));
        EXPECT_EQ(target.frameLength(), 0u);
    }
    EXPECT_TRUE(log.contains("Format mismatch"));

    AudioBuffer empty;
    AudioBuffer alsoEmpty;
    // Default-constructed buffers expose no float channel data, so even a zero-frame append fails.
    EXPECT_FALSE(AudioProcessor::appendContents(empty, alsoEmpty, 0, 0));
    EXPECT_TRUE(log.contains("Failed to access float channel data"));
}

TEST(EngineHelpers, DeviceNameAndSegmentStartMatch) {
    EXPECT_EQ(murmelo::Murmelo::deviceName(), ventrix::SystemInfo::hardwareModel());

    murmelo::TranscriptionSegment first, second, probe;
    first.start = 1.0f;
    second.start = 2.5f;
    probe.start = 2.5f;
    probe.end = 9.0f;
    // Only the start time takes part, and it must match exactly. The probe's end of 9.0 is
    // ignored, while a start off by 0.0001 does not match.
    EXPECT_TRUE(murmelo::TranscriptionUtilities::containsSegmentStartingWith({first, second}, probe));
    probe.start = 2.5001f;
    EXPECT_FALSE(murmelo::TranscriptionUtilities::containsSegmentStartingWith({first, second}, probe));
    EXPECT_FALSE(murmelo::TranscriptionUtilities::containsSegmentStartingWith({}, probe));
}

} // namespace
