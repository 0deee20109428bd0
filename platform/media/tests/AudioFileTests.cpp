/*
 * Tests that AudioFile's length equals the frames it actually decodes, and that reads after any
 * seek return exact frames, for WAV, truncated WAV and files ffmpeg encodes with lossy and
 * lossless codecs. It also tests that AudioConverter resamples, flushes and mixes channels without
 * raising the level. readAll gathers a file channel by channel so reads after a seek can be
 * compared with one front-to-back pass. Speech from espeak-ng checks lengths to the last sample
 * against what ffmpeg itself decodes.
 */
#include "platform/media/AudioFile.h"

#include "platform/media/AudioConverter.h"
#include "platform/media/MediaError.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>

using platform::media::AudioBuffer;
using platform::media::AudioConverter;
using platform::media::AudioFile;
using platform::media::AudioFormat;
using platform::media::MediaError;
using testsupport::MediaTools;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

/// Every frame of the file, read front to back in reads of `step` frames.
std::vector<std::vector<float>> readAll(AudioFile &file, uint32_t step = 4096) {
    const auto format = file.processingFormat();
    // One vector per channel of the processing format, filled until a read returns 0 frames.
    std::vector<std::vector<float>> channels(size_t(format.channelCount));
    AudioBuffer buffer(format, step);
    while (file.read(buffer, step) > 0) {
        for (int c = 0; c < format.channelCount; ++c) {
            channels[c].insert(channels[c].end(), buffer.frames(c).begin(), buffer.frames(c).end());
        }
    }
    return channels;
}

// Interleaved, frame-major values in [-1, 1); each channel is offset by 13 steps so a swapped
// channel shows, and the pattern repeats every 2000 frames. Frame 1, channel 1: (7 + 13) % 2000 -
// 1000 = -980, so -0.98.
std::vector<float> ramp(size_t count, int channels) {
    std::vector<float> samples(count * size_t(channels));
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) samples[i * channels + c] = float(int((i * 7 + c * 13) % 2000) - 1000) / 1000.0f;
    }
    return samples;
}

} // namespace

TEST(AudioFile, ReadsWavFramesExactlyFromAnyPosition) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "ramp.wav";
    const auto samples = ramp(50000, 2);
    WavFile::write(path, samples, 44100, 2);

    AudioFile file(path);
    EXPECT_EQ(file.fileFormat(), (AudioFormat{44100, 2}));
    EXPECT_EQ(file.length(), 50000);
    // Reads of 1000 frames are checked at every 997th frame, so checked frames fall at varying
    // offsets within the reads.
    const auto all = readAll(file, 1000);
    ASSERT_EQ(all[0].size(), 50000u);
    for (size_t i = 0; i < 50000; i += 997) {
        EXPECT_EQ(all[0][i], samples[i * 2]);
        EXPECT_EQ(all[1][i], samples[i * 2 + 1]);
    }

    // Backwards, then forwards again: every read starts on its exact frame.
    AudioBuffer buffer(file.processingFormat(), 10);
    // Starts go back from 12345 to 7, forward to 49995, then back to 0; at 49995 only 5 frames
    // remain, so read returns 5 and the position ends at 50000.
    for (int64_t start : {int64_t(12345), int64_t(7), int64_t(49995), int64_t(0)}) {
        file.setPosition(start);
        const auto got = file.read(buffer, 10);
        EXPECT_EQ(got, std::min<int64_t>(10, 50000 - start));
        EXPECT_EQ(buffer.channel(1)[0], samples[size_t(start) * 2 + 1]) << start;
        EXPECT_EQ(file.position(), start + got);
    }
    file.setPosition(50000);
    // Reading at the end returns 0 rather than failing.
    EXPECT_EQ(file.read(buffer, 10), 0u);
}

TEST(AudioFile, TruncatedWavReportsOnlyTheFramesPresent) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "cut.wav";
    WavFile::write(path, ramp(16000, 1), 16000, 1, WavFile::Encoding::pcm16);
    // With a 44-byte header and 2 bytes a frame this keeps 10000 whole frames and one stray byte,
    // which must not count.
    std::filesystem::resize_file(path, 44 + 2 * 10000 + 1); // half a sample past frame 10000
    AudioFile file(path);
    EXPECT_EQ(file.length(), 10000);
    EXPECT_EQ(readAll(file)[0].size(), 10000u);
}

// A text file and a missing path both fail at construction.
TEST(AudioFile, RejectsWhatIsNotAudio) {
    TemporaryDirectory dir;
    const auto text = dir.path() / "notes.txt";
    std::ofstream(text) << "not audio at all, just words";
    EXPECT_THROW(AudioFile{text}, MediaError);
    EXPECT_THROW(AudioFile{dir.path() / "missing.wav"}, MediaError);
}

// encoderArguments go between the source input and the output, so they may add inputs as well as
// codec options.
struct CodecCase {
    const char *name;
    const char *extension;
    std::vector<std::string> encoderArguments;
};

class AudioFileCodecs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(AudioFileCodecs, LengthMatchesDecodedFramesAndSeeksAreSampleAccurate) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    TemporaryDirectory dir;
    const auto source = dir.path() / "source.wav";
    WavFile::write(source, WavFile::sine(440, 7.3, 44100, 0.4f), 44100);
    const auto encoded = dir.path() / (std::string("tone.") + GetParam().extension);
    std::vector<std::string> arguments{"-i", source.string()};
    arguments.insert(arguments.end(), GetParam().encoderArguments.begin(), GetParam().encoderArguments.end());
    arguments.push_back(encoded.string());
    MediaTools::ffmpeg(arguments);

    AudioFile file(encoded);
    const auto all = readAll(file, 3000);
    EXPECT_EQ(int64_t(all[0].size()), file.length());
    // Length is checked in seconds at the file's own rate, which the codec may set apart from the
    // source's 44100 Hz.
    const double rate = file.fileFormat().sampleRate;
    EXPECT_NEAR(double(file.length()) / rate, 7.3, 0.06);

    // Reads from positions far apart (forwards and backwards) give the same frames as one
    // front-to-back pass. Lossy decoders after a seek settle within their preroll.
    AudioBuffer buffer(file.processingFormat(), 256);
    // Starts jump forward to 6 s, back to 1.5 s, forward to 4 s and back to frame 5; each read
    // must return all 256 frames and match the front-to-back pass within 1e-4.
    for (int64_t start : {int64_t(rate * 6), int64_t(rate * 1.5) + 3, int64_t(rate * 4) + 77, int64_t(5)}) {
        file.setPosition(start);
        ASSERT_EQ(file.read(buffer, 256), 256u);
        for (int i = 0; i < 256; ++i) {
            ASSERT_NEAR(buffer.channel(0)[i], all[0][size_t(start + i)], 1e-4) << GetParam().name << " at " << start + i;
        }
    }
}

// The mp4video case adds a 7.3 s blue picture input with -shortest, so the sound is read from a
// video. Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileCodecs,
    ::testing::Values(CodecCase{"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
                      CodecCase{"m4a", "m4a", {"-c:a", "aac", "-b:a", "128k"}},
                      CodecCase{"flac", "flac", {"-c:a", "flac"}},
                      CodecCase{"opus", "opus", {"-c:a", "libopus", "-b:a", "64k"}},
                      CodecCase{"ogg", "ogg", {"-c:a", "libvorbis"}},
                      CodecCase{"mp4video", "mp4", {"-f", "lavfi", "-i", "color=c=blue:s=64x64:d=7.3", "-shortest", "-c:v", "mpeg4", "-c:a", "aac"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct SpeechCodecCase {
    const char *name;
    const char *extension;
    std::vector<std::string> encoderArguments;
    /// MP4 declares where the encoder's end padding starts (ffmpeg's command line decodes it
    /// anyway): there the stream's declared length is the count.
    bool declaresItsLength = false;
};

// Speech, unlike a steady tone, ends in frames an estimated length would cut off: the reader's
// length and its frames must be exactly what ffmpeg decodes, to the last sample. One ffmpeg run
// encodes every format and one decodes them all, so the table costs two processes.
TEST(AudioFile, LengthIsExactlyTheDecodedSampleCountOfSpeechInEveryFormat) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    QUILLON_REQUIRE_TOOL("espeak-ng");
    // Several cases share a container, so file paths are made from the unique names.
    const std::vector<SpeechCodecCase> cases{
        {"vorbis_ogg", "ogg", {"-c:a", "libvorbis"}},
        {"vorbis_webm", "webm", {"-c:a", "libvorbis"}},
        {"vorbis_mkv", "mkv", {"-c:a", "libvorbis"}},
        {"opus_ogg", "opus", {"-c:a", "libopus", "-b:a", "48k"}},
        {"opus_webm", "webm", {"-c:a", "libopus", "-b:a", "48k"}},
        {"wma", "wma", {"-c:a", "wmav2", "-b:a", "64k"}},
        {"mp3", "mp3", {"-c:a", "libmp3lame", "-ar", "44100", "-b:a", "96k"}},
        {"aac_adts", "aac", {"-c:a", "aac", "-b:a", "96k"}},
        {"aac_mka", "mka", {"-c:a", "aac", "-b:a", "96k"}},
        {"aac_m4a", "m4a", {"-c:a", "aac", "-b:a", "96k"}, true},
        {"flac", "flac", {"-c:a", "flac"}},
        {"flac_ogg", "oga", {"-c:a", "flac"}},
        {"pcm_mkv", "mkv", {"-c:a", "pcm_s16le"}},
    };
    TemporaryDirectory dir;
    const auto speech = dir.path() / "speech.wav";
    MediaTools::speak("Every recording keeps its last word, whatever the container and the codec that hold it.",
                      speech);
    const auto encodedPath = [&](const SpeechCodecCase &c) {
        return dir.path() / (std::string(c.name) + "." + c.extension);
    };
    const auto decodedPath = [&](const SpeechCodecCase &c) { return dir.path() / (std::string(c.name) + ".f32"); };

    // ffmpeg applies options to the next output, so one run with the speech as its only input
    // writes every case with its own codec.
    std::vector<std::string> encode{"-i", speech.string()};
    std::vector<std::string> decode;
    for (const auto &c : cases) {
        encode.insert(encode.end(), c.encoderArguments.begin(), c.encoderArguments.end());
        encode.push_back(encodedPath(c).string());
        // Encoded files become inputs in case order, so case i is selected by -map i:a:0.
        decode.insert(decode.end(), {"-i", encodedPath(c).string()});
    }
    MediaTools::ffmpeg(encode);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Raw mono 32-bit float output, so byte size divided by 4 is the decoded frame count.
        decode.insert(decode.end(), {"-map", std::to_string(i) + ":a:0", "-f", "f32le", "-c:a", "pcm_f32le", "-ac", "1",
                                     decodedPath(cases[i]).string()});
    }
    MediaTools::ffmpeg(decode);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the m4a case uses ffprobe's duration_ts; every other case expects the count ffmpeg
        // decoded.
        const int64_t expected = c.declaresItsLength
                                     ? MediaTools::probe(encodedPath(c))["streams"][0]["duration_ts"].get<int64_t>()
                                     : int64_t(std::filesystem::file_size(decodedPath(c)) / sizeof(float));
        AudioFile file(encodedPath(c));
        EXPECT_EQ(file.length(), expected);
        EXPECT_EQ(int64_t(readAll(file, 3000)[0].size()), expected);
    }
}

// 30 s at 44100 Hz is 1323000 frames, exactly 480000 at 16000 Hz; convert with default arguments
// must return every one, the filter's tail included.
TEST(AudioConverter, ResamplesAndFlushesTheWholeStream) {
    AudioConverter converter({44100, 1}, {16000, 1});
    AudioBuffer input({44100, 1}, 1323000);
    const auto tone = WavFile::sine(300, 30.0, 44100, 0.5f);
    std::copy(tone.begin(), tone.end(), input.channel(0));
    input.setFrameLength(1323000);
    AudioBuffer output({16000, 1}, 480000);
    EXPECT_EQ(converter.convert(input, output), 480000u);
    // The tail is flushed: the last samples still carry the tone.
    float tail = 0;
    // The last 1000 frames must peak above 0.4 against the tone's 0.5, so the tail carries the
    // tone.
    for (uint32_t i = 479000; i < 480000; ++i) tail = std::max(tail, std::abs(output.channel(0)[i]));
    EXPECT_GT(tail, 0.4f);
    // A second stream through the same converter starts clean.
    EXPECT_EQ(converter.convert(input, output), 480000u);
}

// Ten calls of 4800 frames, with false as the third argument, feed one second at 48000 Hz and must
// yield 16000 frames within 64. Both channels hold 0.25, so the mixed output stays above 0.1.
TEST(AudioConverter, MixesChannelsWhileStreaming) {
    AudioConverter converter({48000, 2}, {16000, 1});
    AudioBuffer input({48000, 2}, 4800);
    std::fill_n(input.channel(0), 4800, 0.25f);
    std::fill_n(input.channel(1), 4800, 0.25f);
    input.setFrameLength(4800);
    AudioBuffer output({16000, 1}, 4000);
    uint32_t total = 0;
    for (int i = 0; i < 10; ++i) total += converter.convert(input, output, false);
    EXPECT_NEAR(double(total), 16000.0, 64.0);
    EXPECT_GT(output.channel(0)[output.frameLength() / 2], 0.1f);
}

TEST(AudioConverter, MixingChannelsDownNeverRaisesTheLevel) {
    // The worst case for a mix: the same loud signal in every channel, as a mono recording copied
    // across a stereo or surround track is. Recognition mixes to mono at 16 kHz, exports to stereo.
    struct Case {
        int inputChannels;
        AudioFormat output;
    };
    // The 16000 Hz mono cases resample as well as mix; the 48000 Hz stereo ones only mix, from 4,
    // 6 or 8 channels.
    const std::vector<Case> cases = {{1, {16000, 1}}, {2, {16000, 1}}, {4, {16000, 1}}, {6, {16000, 1}},
                                     {8, {16000, 1}}, {4, {48000, 2}}, {6, {48000, 2}}, {8, {48000, 2}}};
    constexpr float inputPeak = 0.96f;
    const auto tone = WavFile::sine(220, 1.0, 48000, inputPeak);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.inputChannels) + " channels to " + std::to_string(c.output.channelCount));
        const AudioFormat input{48000, c.inputChannels};
        AudioBuffer samples(input, uint32_t(tone.size()));
        for (int channel = 0; channel < c.inputChannels; ++channel) std::copy(tone.begin(), tone.end(), samples.channel(channel));
        samples.setFrameLength(uint32_t(tone.size()));
        AudioConverter converter(input, c.output);
        AudioBuffer mixed(c.output, uint32_t(tone.size()));
        ASSERT_GT(converter.convert(samples, mixed), 0u);
        // Peak over every output channel: two equal channels of 0.96 added up would give 1.92, far
        // past the 0.1% allowed.
        float peak = 0;
        for (int channel = 0; channel < c.output.channelCount; ++channel)
            for (float sample : mixed.frames(channel)) peak = std::max(peak, std::abs(sample));
        // The resampler's filter may ripple a hair around a pure tone; a mix that adds channels up
        // gains 3 dB or more.
        EXPECT_LE(peak, inputPeak * 1.001f);
        EXPECT_GT(peak, inputPeak * 0.2f) << "the signal is still there";
    }
}
