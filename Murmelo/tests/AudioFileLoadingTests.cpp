/*
 * Tests that the audio loader turns files into 16 kHz mono float samples: direct reads, time
 * ranges, mixing and resampling of other layouts, non-finite samples, long files read in pieces,
 * several files at once, folders, encoded formats and damaged files. Each test writes its input
 * into a TemporaryDirectory with WavFile or the sox and ffmpeg tools. It then loads the input
 * through AudioProcessor and checks sizes, levels or exact samples. Some tests also use LogCapture
 * to check what the loader reported. The helpers in the anonymous namespace build interleaved
 * stereo and measure peak and RMS for those checks.
 */
#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/IncrementalAudioStream.h"

#include "LogCapture.h"
#include "Murmelo/Engine/WhisperError.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using murmelo::AudioInputOptions;
using murmelo::AudioProcessor;
using murmelo::WhisperError;
using murmelo::testing::LogCapture;
using platform::media::AudioBuffer;
using platform::media::AudioConverter;
using testsupport::MediaTools;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

// SumChannels with no index list mixes every channel. An explicitly empty list is a different
// value, yet the stereo test below shows it loads the same mix.
const AudioInputOptions::ChannelMode allChannels = AudioInputOptions::SumChannels{};

// Produces left, right, left, right frames. The loop runs over left's size, so right must be at
// least as long as left.
std::vector<float> interleave(const std::vector<float> &left, const std::vector<float> &right) {
    std::vector<float> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    return frames;
}

// Largest absolute sample value, or 0 for an empty vector.
float peak(const std::vector<float> &samples) {
    float largest = 0;
    for (float s : samples) largest = std::max(largest, std::fabs(s));
    return largest;
}

// Root mean square over the half-open range from to to, summed in double. The caller must pass
// from < to <= samples.size().
float rms(const std::vector<float> &samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return float(std::sqrt(sum / double(to - from)));
}

/// Samples as the loader returns them for the whole file.
std::vector<float> load(const std::filesystem::path &path, AudioInputOptions::ChannelMode mode = allChannels) {
    // No time range is passed, so the whole file is read.
    return AudioProcessor::loadAudioAsFloatArray(path.string(), mode);
}

} // namespace

TEST(AudioFileLoading, SixteenKilohertzMonoIsReturnedSampleForSample) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "direct.wav";
    std::vector<float> samples(40000);
    // A ramp of period 201 whose values are multiples of 1/128 between -0.78125 and 0.78125, so
    // the loaded samples can be compared exactly.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int(i % 201) - 100) / 128.0f;
    WavFile::write(path, samples, 16000, 1);

    LogCapture log;
    EXPECT_EQ(load(path), samples);
    // 40000 frames at 16000 Hz give the 2.5 s logged for both the source and the buffer.
    EXPECT_TRUE(log.contains("Audio source details - Sample Rate: 16000.0 Hz, Channel Count: 1, Frame Length: 40000, Duration: 2.5s"));
    EXPECT_TRUE(log.contains("Audio buffer details - Sample Rate: 16000.0 Hz, Channel Count: 1, Frame Length: 40000, Duration: 2.5s"));
    EXPECT_FALSE(log.contains("Resampling")); // no converter on the direct path

    // A time range is cut on exact frames; ranges that meet read the samples once.
    const auto first = AudioProcessor::loadAudioAsFloatArray(path.string(), allChannels, 0.0, 1.0);
    // The start of 1.0 s is frame 16000. The end of 99 s lies past the file and is clamped to its
    // end, so 40000 - 16000 = 24000 frames remain.
    const auto rest = AudioProcessor::loadAudioAsFloatArray(path.string(), allChannels, 1.0, 99.0);
    ASSERT_EQ(first.size(), 16000u);
    ASSERT_EQ(rest.size(), 24000u);
    // The first range ends on frame 15999 and the second begins on frame 16000, so no frame is
    // dropped or read twice.
    EXPECT_EQ(first[15999], samples[15999]);
    EXPECT_EQ(rest[0], samples[16000]);
    // Empty ranges read nothing (and never wrap a frame count around).
    EXPECT_TRUE(AudioProcessor::loadAudioAsFloatArray(path.string(), allChannels, 2.0, 1.0).empty());
    // A start of 9.0 s lies beyond the 2.5 s file.
    EXPECT_TRUE(AudioProcessor::loadAudioAsFloatArray(path.string(), allChannels, 9.0).empty());
    EXPECT_EQ(AudioProcessor::loadAudio(path.string(), allChannels, 2.0, 1.0).frameLength(), 0u);
    // Both ends lie past the end of the file, which also gives an empty buffer.
    EXPECT_EQ(AudioProcessor::loadAudio(path.string(), allChannels, 7.0, 9.0).frameLength(), 0u);
}

// A float file may hold NaN or infinity; they load as silence, on the direct road sample for
// sample, and before mixing and resampling, which would otherwise spread them to their neighbours.
TEST(AudioFileLoading, NonFiniteSamplesLoadAsSilence) {
    TemporaryDirectory dir;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    const auto direct = dir.path() / "direct.wav";
    // 2 s at 16 kHz is 32000 samples, so index 31999 puts -inf on the very last sample.
    auto samples = WavFile::sine(300, 2.0, 16000);
    samples[10] = nan;
    samples[20000] = inf;
    samples[31999] = -inf;
    WavFile::write(direct, samples, 16000, 1);
    const auto loaded = load(direct);
    ASSERT_EQ(loaded.size(), samples.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        // On the direct path each finite sample comes back unchanged and each bad one comes back
        // as exactly 0.
        ASSERT_EQ(loaded[i], std::isfinite(samples[i]) ? samples[i] : 0.0f) << i;
    }

    const auto stereo = dir.path() / "stereo.wav";
    // 2 s at 44.1 kHz is 88200 frames, which resample to 32000 samples at 16 kHz.
    auto left = WavFile::sine(300, 2.0, 44100), right = left;
    left[1000] = nan;
    right[50000] = inf;
    WavFile::write(stereo, interleave(left, right), 44100, 2);
    // Both the full mix and channel 1 alone are checked; channel 1 holds the infinity at frame
    // 50000.
    for (const AudioInputOptions::ChannelMode &mode :
         {allChannels, AudioInputOptions::ChannelMode(AudioInputOptions::SpecificChannel{1})}) {
        const auto mixed = load(stereo, mode);
        ASSERT_EQ(mixed.size(), 32000u);
        EXPECT_FALSE(AudioProcessor::hasNonFiniteSamples(mixed));
        // Samples 16000 to 20000 cover 1.0 to 1.25 s, which includes the infinity at 50000 / 44100
        // ≈ 1.13 s. A sine peaking at 0.5 has an RMS of 0.5/√2 ≈ 0.354.
        EXPECT_NEAR(rms(mixed, 16000, 20000), 0.5f / std::sqrt(2.0f), 0.02f)
            << "the tone around the bad samples is still there";
    }
}

TEST(AudioFileLoading, StereoIsMixedToTheLoudestChannelsLevel) {
    TemporaryDirectory dir;
    // 1 s at 44.1 kHz, which resamples to the 16000 samples checked below.
    const auto tone = WavFile::sine(440, 1.0, 44100, 0.5f);
    std::vector<float> quiet(tone.size());
    for (size_t i = 0; i < tone.size(); ++i) quiet[i] = tone[i] * 0.5f;
    const auto path = dir.path() / "stereo.wav";
    WavFile::write(path, interleave(tone, quiet), 44100, 2);

    const auto mixed = load(path);
    EXPECT_EQ(mixed.size(), 16000u);
    // Left peaks at 0.5, right at 0.25; the mix is brought back to 0.5 (up to resampling ripple).
    EXPECT_NEAR(peak(mixed), 0.5f, 0.01f);
    const auto left = load(path, AudioInputOptions::SpecificChannel{0});
    const auto right = load(path, AudioInputOptions::SpecificChannel{1});
    // A single selected channel keeps its own level, 0.25, and is not raised to the loudest one.
    EXPECT_NEAR(peak(right), 0.25f, 0.01f);
    // Out-of-range channels fall back to the first; [0, 0] is channel 0 itself.
    EXPECT_EQ(load(path, AudioInputOptions::SpecificChannel{5}), left);
    EXPECT_EQ(load(path, AudioInputOptions::SpecificChannel{-1}), left);
    EXPECT_EQ(load(path, AudioInputOptions::SumChannels{std::vector<int64_t>{0, 0}}), left);
    // An explicitly empty index list mixes like the default mode.
    EXPECT_EQ(load(path, AudioInputOptions::SumChannels{std::vector<int64_t>{}}), mixed);
    {
        LogCapture log;
        // Indices 7 and 9 are both out of range for two channels, so the loader falls back to
        // channel 0 and logs that fallback.
        EXPECT_EQ(load(path, AudioInputOptions::SumChannels{std::vector<int64_t>{7, 9}}), left);
        EXPECT_TRUE(log.contains("No valid channel indices provided, defaulting to first channel"));
    }
}

TEST(AudioFileLoading, AntiPhaseAndSilentStereoGiveSilence) {
    TemporaryDirectory dir;
    // 0.5 s at 22050 Hz is 11025 frames, which become 8000 samples at 16 kHz.
    const auto tone = WavFile::sine(300, 0.5, 22050, 0.7f);
    std::vector<float> inverted(tone.size());
    for (size_t i = 0; i < tone.size(); ++i) inverted[i] = -tone[i];
    const auto antiPhase = dir.path() / "anti.wav";
    WavFile::write(antiPhase, interleave(tone, inverted), 22050, 2);
    const auto silent = dir.path() / "silent.wav";
    // 22050 interleaved zeros make 11025 stereo frames, the same 0.5 s as the anti-phase file.
    WavFile::write(silent, std::vector<float>(22050, 0.0f), 22050, 2);

    for (const auto &path : {antiPhase, silent}) {
        const auto samples = load(path);
        EXPECT_EQ(samples.size(), 8000u) << path;
        // The check is for an exact zero, so neither the cancelled mix nor the silent file comes
        // out with any level.
        EXPECT_EQ(peak(samples), 0.0f) << path;
    }
}

TEST(AudioFileLoading, ConversionRoundsOddCapacitiesAndKeepsWholePieces) {
    struct Case {
        uint32_t frames;
        uint32_t expected;
        bool logsRounding;
    };
    // 1024 × 16000 / 44100 = 371.519…, which is rounded up to 372 and logged. 441 frames give
    // exactly 160, and 1,323,000 frames (30 s) give exactly 480,000, so neither of these logs a
    // rounding.
    for (const Case &c : {Case{1024, 372, true}, Case{441, 160, false}, Case{1'323'000, 480'000, false}}) {
        AudioBuffer input({44100, 1}, c.frames);
        const auto tone = WavFile::sine(200, double(c.frames) / 44100.0, 44100, 0.3f);
        // The sine is built from the frame count divided by the rate, and exactly c.frames of its
        // samples are copied in.
        std::copy(tone.begin(), tone.begin() + c.frames, input.channel(0));
        // Marks the copied frames as valid content of the buffer.
        input.setFrameLength(c.frames);
        AudioConverter converter({44100, 1}, {16000, 1});
        LogCapture log;
        const auto output = AudioProcessor::resampleBuffer(input, converter);
        EXPECT_EQ(output.frameCapacity(), c.expected) << c.frames;
        // The logged message carries the unrounded capacity at full double precision.
        EXPECT_EQ(log.contains("Rounding buffer frame capacity from 371.51927437641723 to 372.0 to better fit new sample rate"),
                  c.frames == 1024);
        EXPECT_EQ(log.contains("Rounding buffer frame capacity"), c.logsRounding);
    }
}

TEST(AudioFileLoading, BufferToArrayClearsWhatItCopies) {
    AudioBuffer buffer({16000, 1}, 3000);
    std::fill_n(buffer.channel(0), 3000, 0.25f);
    // The capacity is 3000, but only the 2500 valid frames are expected in the result.
    buffer.setFrameLength(2500);
    const auto samples = AudioProcessor::convertBufferToArray(buffer, 1024);
    EXPECT_EQ(samples, std::vector<float>(2500, 0.25f));
    // The copied frames are left zeroed in the source buffer.
    for (uint32_t i = 0; i < 2500; ++i) ASSERT_EQ(buffer.channel(0)[i], 0.0f);
}

TEST(AudioFileLoading, LongFilesJoinTheirSixHundredSecondPiecesExactly) {
    // 610 s at 16 kHz: two pieces (600 s + 10 s) that must meet without a gap or an overlap.
    TemporaryDirectory dir;
    const auto path = dir.path() / "long.wav";
    std::vector<float> samples(610 * 16000);
    // A sawtooth of period 32000 running from -16000/16384 to 15999/16384, inside (-1, 1).
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int(i % 32000) - 16000) / 16384.0f;
    // Storing as 16-bit PCM quantises the samples, hence the 1/16384 tolerance below.
    WavFile::write(path, samples, 16000, 1, WavFile::Encoding::pcm16);
    const auto loaded = load(path);
    ASSERT_EQ(loaded.size(), samples.size());
    // The first and last sample of each piece: 9,599,999 ends the 600 s piece and 9,600,000 begins
    // the next.
    for (size_t i : {size_t(0), size_t(600 * 16000 - 1), size_t(600 * 16000), size_t(610 * 16000 - 1)}) {
        EXPECT_NEAR(loaded[i], samples[i], 1.0 / 16384.0) << i;
    }
}

TEST(AudioFileLoading, SeveralFilesGiveOneResultEachInOrder) {
    TemporaryDirectory dir;
    const auto a = dir.path() / "a.wav";
    const auto c = dir.path() / "c.wav";
    // 1600 samples at 16 kHz make a 0.1 s file.
    WavFile::write(a, std::vector<float>(1600, 0.1f), 16000);
    WavFile::write(c, std::vector<float>(3200, 0.2f), 16000);
    const auto missing = (dir.path() / "b.wav").string();
    // The middle path does not exist, yet each input keeps its place in the results. Index 0 of a
    // result holds samples and index 1 holds the exception.
    const auto results = AudioProcessor::loadAudioFileTask({a.string(), missing, c.string()}, allChannels);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(std::get<0>(results[0]).size(), 1600u);
    EXPECT_EQ(std::get<0>(results[2]).size(), 3200u);
    try {
        std::rethrow_exception(std::get<1>(results[1]));
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::loadAudioFailed);
        EXPECT_EQ(std::string(error.what()), "Resource path does not exist " + missing);
    }
    // An empty list of paths gives an empty list of results.
    EXPECT_TRUE(AudioProcessor::loadAudioFileTask({}, allChannels).empty());
    // Loading a single missing file throws directly instead of returning an exception.
    EXPECT_THROW(AudioProcessor::loadAudio(missing, allChannels), WhisperError);
}

// A folder is no audio file: every road says so instead of claiming that nothing is there.
TEST(AudioFileLoading, FoldersAreRefusedAsFoldersOnEveryRoad) {
    TemporaryDirectory dir;
    const auto folder = dir.path().string();
    const std::string expected = "The audio path is a folder, not an audio file: " + folder;
    // The incremental road is given 120.0 and 2, the same values as the default Incremental mode
    // checked in AudioInputOptionsTests.
    const std::vector<std::pair<const char *, std::function<void()>>> roads = {
        {"whole file", [&] { AudioProcessor::loadAudioAsFloatArray(folder, allChannels); }},
        {"buffer", [&] { AudioProcessor::loadAudio(folder, allChannels); }},
        {"incremental",
         [&] { AudioProcessor::loadAudioIncrementally(folder, allChannels, 120.0, 2, 480000, nullptr); }},
    };
    for (const auto &[road, load] : roads) {
        try {
            load();
            // This is reached only when the load returns instead of throwing.
            ADD_FAILURE() << road << ": a folder was loaded";
        } catch (const WhisperError &error) {
            EXPECT_EQ(error.errorCase(), WhisperError::Case::loadAudioFailed) << road;
            EXPECT_EQ(std::string(error.what()), expected) << road;
        }
    }
}

// name becomes the test-name suffix, extension names the encoded file, and arguments go to ffmpeg
// between the source input and the output path.
struct EncodedCase {
    const char *name;
    const char *extension;
    std::vector<std::string> arguments;
};

class EncodedAudio : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedAudio, DecodesToSixteenKilohertzMonoOfTheRightLength) {
    QUILLON_REQUIRE_TOOL("sox");
    QUILLON_REQUIRE_TOOL("ffmpeg");
    TemporaryDirectory dir;
    // 2 s of a 440 Hz tone, then 1 s of silence, stereo at 44.1 kHz.
    const auto source = dir.path() / "source.wav";
    // pad 0 1 adds no silence before the tone and 1 s after it, giving a 3 s file.
    MediaTools::sox({"-n", "-r", "44100", "-c", "2", source.string(), "synth", "2", "sine", "440", "vol", "0.5", "pad", "0", "1"});
    const auto encoded = dir.path() / (std::string("clip.") + GetParam().extension);
    std::vector<std::string> arguments{"-i", source.string()};
    // The case's own arguments follow the source input. For mp4 they add a second, video input,
    // and -shortest ends the output with the shorter stream.
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    arguments.push_back(encoded.string());
    MediaTools::ffmpeg(arguments);

    const auto samples = load(encoded);
    // 3 s at 16 kHz is 48000 samples. The tolerance of 480 samples (30 ms) allows for encoder
    // padding.
    EXPECT_NEAR(double(samples.size()), 48000.0, 16000 * 0.03) << GetParam().name;
    // Samples 4000 to 28000 cover 0.25 to 1.75 s, well inside the tone. Both channels are equal,
    // so the mix keeps the sine's 0.5 peak, whose RMS is 0.5/√2.
    EXPECT_NEAR(rms(samples, 4000, 28000), 0.5f / std::numbers::sqrt2_v<float>, 0.03f);
    // Samples 36000 to 46000 cover 2.25 to 2.875 s, inside the trailing silence.
    EXPECT_LT(rms(samples, 36000, 46000), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedAudio,
                         ::testing::Values(EncodedCase{"mp3", "mp3", {"-c:a", "libmp3lame"}}, EncodedCase{"m4a", "m4a", {"-c:a", "aac"}},
                                           EncodedCase{"flac", "flac", {"-c:a", "flac"}},
                                           EncodedCase{"opus", "opus", {"-c:a", "libopus"}},
                                           EncodedCase{"mp4", "mp4",
                                                       {"-f", "lavfi", "-i", "color=c=red:s=32x32:d=3", "-c:v", "mpeg4", "-c:a", "aac",
                                                        "-shortest"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AudioFileLoading, TruncatedFilesLoadWhatIsThereOrFailClearly) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    TemporaryDirectory dir;
    const auto source = dir.path() / "tone.wav";
    WavFile::write(source, WavFile::sine(500, 4.0, 44100, 0.4f), 44100);
    const auto mp3 = dir.path() / "tone.mp3";
    MediaTools::ffmpeg({"-i", source.string(), "-c:a", "libmp3lame", mp3.string()});
    // Keeps only the first half of the encoded bytes.
    std::filesystem::resize_file(mp3, std::filesystem::file_size(mp3) / 2);
    const auto half = load(mp3);
    // Of the 4 s tone, more than 1 s and less than 3 s must load.
    EXPECT_GT(half.size(), 16000u);
    EXPECT_LT(half.size(), 48000u);

    // An MP4 whose index was cut off cannot be read at all: that is an error, not silence.
    const auto m4a = dir.path() / "tone.m4a";
    MediaTools::ffmpeg({"-i", source.string(), "-c:a", "aac", m4a.string()});
    // Keeps only the first third of the bytes.
    std::filesystem::resize_file(m4a, std::filesystem::file_size(m4a) / 3);
    try {
        load(m4a);
        FAIL() << "a damaged file must not load";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::loadAudioFailed);
    }
}

TEST(AudioFileLoading, StreamedConversionMatchesMixingAndResamplingWholePieces) {
    // Two read pieces of 30000 frames plus a short one, stereo at 44.1 kHz with unequal channels.
    TemporaryDirectory dir;
    const auto left = WavFile::sine(330, 1.6, 44100, 0.6f);
    const auto right = WavFile::sine(510, 1.6, 44100, 0.2f);
    const auto path = dir.path() / "pieces.wav";
    WavFile::write(path, interleave(left, right), 44100, 2);

    platform::media::AudioFile streamed(path);
    // 1.6 s at 44.1 kHz is 70560 frames, read as pieces of 30000, 30000 and 10560.
    const auto converted = AudioProcessor::resampleAudio(streamed, 16000, 1, allChannels, std::nullopt, 30000);
    ASSERT_TRUE(converted);

    platform::media::AudioFile whole(path);
    std::vector<float> expected;
    // Builds the reference by hand: the same pieces, each mixed to mono and resampled on its own,
    // then appended in order.
    while (whole.position() < whole.length()) {
        // The min limits the last read to the 10560 frames that remain.
        auto piece = AudioProcessor::readFrames(whole, uint32_t(std::min<int64_t>(30000, whole.length() - whole.position())));
        auto mono = AudioProcessor::convertToMono(piece, allChannels);
        ASSERT_TRUE(mono);
        auto resampled = AudioProcessor::resampleAudio(*mono, 16000, 1);
        ASSERT_TRUE(resampled);
        expected.insert(expected.end(), resampled->frames(0).begin(), resampled->frames(0).end());
    }
    // The streamed result may be cut at its buffer capacity; otherwise its length equals the
    // joined pieces.
    ASSERT_EQ(converted->frameLength(), uint32_t(std::min<size_t>(expected.size(), converted->frameCapacity())));
    for (uint32_t i = 0; i < converted->frameLength(); ++i) ASSERT_NEAR(converted->channel(0)[i], expected[i], 1e-5) << i;
}
