/*
 * Tests that AudioComposition lays audio files end to end with exact pauses in rational media
 * time, that AssetExporter renders a composition to one AAC file, and that WaveFileWriter writes
 * float frames AudioFile reads back. Inputs are built in a TemporaryDirectory with WavFile or
 * ffmpeg. Results are checked with ffprobe, or by decoding channel 0 and measuring loudness and
 * pitch over windows in seconds, so each file and gap is located from the sound itself.
 */
#include "platform/media/AssetExporter.h"
#include "platform/media/AudioComposition.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"
#include "platform/media/WaveFileWriter.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

using namespace platform::media;
using testsupport::MediaTools;
using testsupport::TemporaryDirectory;
using testsupport::WavFile;

namespace {

const MediaTime speechPause = MediaTime::fromSeconds(0.22, 44100);

// Only channel 0 is kept, read 8192 frames at a time until a read returns 0.
std::vector<float> readMono(const std::filesystem::path &file) {
    AudioFile reader(file);
    std::vector<float> samples;
    AudioBuffer buffer(reader.processingFormat(), 8192);
    while (reader.read(buffer, 8192) > 0) samples.insert(samples.end(), buffer.frames(0).begin(), buffer.frames(0).end());
    return samples;
}

/// Root mean square of [from, to) seconds.
double rms(const std::vector<float> &samples, int rate, double from, double to) {
    const auto begin = size_t(from * rate), end = std::min(samples.size(), size_t(to * rate));
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

/// The frequency of a pure tone in [from, to) seconds, from its zero crossings.
double toneFrequency(const std::vector<float> &samples, int rate, double from, double to) {
    const auto begin = size_t(from * rate), end = std::min(samples.size(), size_t(to * rate));
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0 / (double(end - begin) / rate);
}

/// The names in `folder`, sorted.
std::set<std::string> listing(const std::filesystem::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(AudioComposition, LaysFilesEndToEndWithExactPauses) {
    AudioComposition composition;
    EXPECT_EQ(composition.duration(), MediaTime{});
    composition.append("a.wav", MediaTime{22050, 22050}, speechPause);
    composition.append("b.wav", MediaTime{48000, 24000}, speechPause);
    composition.append("c.wav", MediaTime{8000, 16000}, speechPause);

    const auto &segments = composition.segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].start, MediaTime{});
    // Equality compares values across scales: 122/100 matches a start summed from 22050- and
    // 44100-scaled times.
    EXPECT_EQ(segments[1].start, (MediaTime{122, 100}));
    EXPECT_EQ(segments[2].start, (MediaTime{344, 100}));
    EXPECT_EQ(composition.duration(), (MediaTime{394, 100}));
    EXPECT_DOUBLE_EQ(composition.duration().seconds(), 3.94);

    // The same speechPause held at another scale is the same time.
    EXPECT_EQ(MediaTime::fromSeconds(0.22, 24000), speechPause);
    EXPECT_LT(MediaTime::fromSeconds(0.2, 24000), speechPause);
}

// 1.5 s at 22050 Hz is 33075 frames, reported at the file's own rate; a missing file throws rather
// than giving zero.
TEST(AudioComposition, ReadsTheExactLengthOfAFile) {
    TemporaryDirectory dir;
    WavFile::write(dir / "tone.wav", WavFile::sine(440, 1.5, 22050), 22050);
    EXPECT_EQ(AudioComposition::durationOf(dir / "tone.wav"), (MediaTime{33075, 22050}));
    EXPECT_EQ(AudioComposition::ofFile(dir / "tone.wav").segments().size(), 1u);
    EXPECT_THROW(AudioComposition::durationOf(dir / "missing.wav"), MediaError);
}

// Tones of 1, 2 and 0.5 s with two pauses last 3.94 s: 440 Hz at 0–1 s, 880 Hz at 1.22–3.22 s,
// 1320 Hz at 3.44–3.94 s. Every pitch and silence window below lies inside one span, away from its
// edges.
TEST(AssetExporter, WritesAacWithSilentGapsInTheTonesOrder) {
    QUILLON_REQUIRE_TOOL("ffprobe");
    TemporaryDirectory dir;
    const int rate = 22050;
    WavFile::write(dir / "0.wav", WavFile::sine(440, 1.0, rate), rate);
    WavFile::write(dir / "1.wav", WavFile::sine(880, 2.0, rate), rate);
    WavFile::write(dir / "2.wav", WavFile::sine(1320, 0.5, rate), rate);
    AudioComposition composition;
    for (const char *name : {"0.wav", "1.wav", "2.wav"}) {
        composition.append(dir / name, AudioComposition::durationOf(dir / name), speechPause);
    }
    // An existing destination the export must replace.
    std::ofstream(dir / "speech.m4a") << "an older file";

    AssetExporter exporter(composition);
    std::vector<double> progress;
    ASSERT_EQ(exporter.run(dir / "speech.m4a", {}, [&](double value) { progress.push_back(value); }),
              AssetExporter::Status::completed)
        << exporter.errorText();
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"0.wav", "1.wav", "2.wav", "speech.m4a"}))
        << "no temporary file is left behind";

    const auto probe = MediaTools::probe(dir / "speech.m4a");
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
    EXPECT_EQ(probe["streams"][0]["sample_rate"], "22050");
    // Up to one AAC frame of 1024 samples, about 46 ms here, may separate the duration from 3.94
    // s.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.94, 1024.0 / rate);

    const auto samples = readMono(dir / "speech.m4a");
    EXPECT_NEAR(toneFrequency(samples, rate, 0.1, 0.9), 440, 10);
    EXPECT_NEAR(toneFrequency(samples, rate, 1.4, 3.0), 880, 10);
    EXPECT_NEAR(toneFrequency(samples, rate, 3.5, 3.85), 1320, 15);
    // Both windows lie inside the pauses, 1.0–1.22 s and 3.22–3.44 s.
    EXPECT_LT(rms(samples, rate, 1.04, 1.18), 0.01);
    EXPECT_LT(rms(samples, rate, 3.26, 3.40), 0.01);
    EXPECT_GT(rms(samples, rate, 0.1, 0.9), 0.3);
}

// The first file, 24000 Hz mono, sets the output format; the second, 48000 Hz stereo, must be
// mixed and resampled to it. Output lasts 0.5 + 0.22 + 0.5 = 1.22 s, with the 660 Hz tone from
// 0.72 s.
TEST(AssetExporter, MixesAndResamplesToTheFirstFilesFormat) {
    TemporaryDirectory dir;
    WavFile::write(dir / "first.wav", WavFile::sine(440, 0.5, 24000), 24000);
    std::vector<float> stereo;
    for (float sample : WavFile::sine(660, 0.5, 48000)) {
        stereo.push_back(sample);
        stereo.push_back(sample);
    }
    WavFile::write(dir / "second.wav", stereo, 48000, 2);
    AudioComposition composition;
    composition.append(dir / "first.wav", AudioComposition::durationOf(dir / "first.wav"), speechPause);
    composition.append(dir / "second.wav", AudioComposition::durationOf(dir / "second.wav"), speechPause);

    AssetExporter exporter(composition);
    ASSERT_EQ(exporter.run(dir / "out.m4a"), AssetExporter::Status::completed) << exporter.errorText();
    AudioFile result(dir / "out.m4a");
    EXPECT_EQ(result.fileFormat(), (AudioFormat{24000, 1}));
    EXPECT_NEAR(double(result.length()) / 24000, 1.22, 1024.0 / 24000);
    const auto samples = readMono(dir / "out.m4a");
    EXPECT_NEAR(toneFrequency(samples, 24000, 0.8, 1.15), 660, 10);
}

// Four runs target one existing file: cancelled before running, cancelled from the progress
// callback, stopped through a stop_token, and failing on a missing file. Afterwards the file keeps
// its text and nothing else is left in the folder.
TEST(AssetExporter, CancelOrFailureLeavesTheDestinationAsItWas) {
    TemporaryDirectory dir;
    WavFile::write(dir / "tone.wav", WavFile::sine(440, 3.0, 44100), 44100);
    std::ofstream(dir / "kept.m4a") << "keep me";
    const auto composition = AudioComposition::ofFile(dir / "tone.wav");

    AssetExporter early(composition);
    early.cancel();
    EXPECT_EQ(early.run(dir / "kept.m4a"), AssetExporter::Status::cancelled);

    AssetExporter midway(composition);
    // Cancelling from the first progress report must end the run as cancelled.
    EXPECT_EQ(midway.run(dir / "kept.m4a", {}, [&](double) { midway.cancel(); }), AssetExporter::Status::cancelled);

    std::stop_source stop;
    AssetExporter stopped(composition);
    EXPECT_EQ(stopped.run(dir / "kept.m4a", stop.get_token(), [&](double) { stop.request_stop(); }),
              AssetExporter::Status::cancelled);

    // A copy, so the other runs' composition stays one segment; its second file does not exist.
    AudioComposition broken = composition;
    broken.append(dir / "gone.wav", MediaTime{1, 1}, speechPause);
    AssetExporter failing(broken);
    EXPECT_EQ(failing.run(dir / "kept.m4a"), AssetExporter::Status::failed);
    EXPECT_FALSE(failing.errorText().empty());

    std::ifstream kept(dir / "kept.m4a");
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"kept.m4a", "tone.wav"})) << "no temporary file is left behind";
}

// A file name may take up to 255 bytes; the file being written beside it must not need more.
TEST(AssetExporter, SavesUnderTheLongestNamesTheFileSystemTakes) {
    TemporaryDirectory dir;
    WavFile::write(dir / "tone.wav", WavFile::sine(440, 0.2, 16000), 16000);
    std::string cyrillic;
    // Two bytes each, so this name is 250 + 4 = 254 bytes and the ASCII one 251 + 4 = 255.
    for (int i = 0; i < 125; ++i) cyrillic += "\u0416"; // two bytes each
    for (const std::string &name : {std::string(251, 'a') + ".m4a", cyrillic + ".m4a"}) {
        ASSERT_GE(name.size(), 254u);
        AssetExporter exporter(AudioComposition::ofFile(dir / "tone.wav"));
        ASSERT_EQ(exporter.run(dir / name), AssetExporter::Status::completed) << exporter.errorText();
        EXPECT_EQ(listing(dir.path()), (std::set<std::string>{name, "tone.wav"}));
        EXPECT_GT(AudioFile(dir / name).length(), 0);
        // Removed so the next name's listing holds only itself and the source.
        std::filesystem::remove(dir / name);
    }
}

TEST(AssetExporter, ExportsTheSoundOfAVideoAndRefusesOneWithout) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    TemporaryDirectory dir;
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=500:duration=1:sample_rate=48000", "-shortest", "-c:v", "mpeg4", "-c:a", "aac",
                        (dir / "film.mp4").string()});
    MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", (dir / "silent.mp4").string()});

    AssetExporter exporter(AudioComposition::ofFile(dir / "film.mp4"));
    ASSERT_EQ(exporter.run(dir / "film.m4a"), AssetExporter::Status::completed) << exporter.errorText();
    const auto probe = MediaTools::probe(dir / "film.m4a");
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_type"], "audio");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 0.05);

    // The try block checks the error kind, which EXPECT_THROW cannot: building the composition
    // must fail with noAudioStream.
    try {
        AudioComposition::ofFile(dir / "silent.mp4");
        FAIL() << "a video without sound has no audio to export";
    } catch (const MediaError &error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::noAudioStream);
    }
}

// Two writes of one 100-frame stereo ramp give 200 frames; frame 150 is frame 50 of the second
// copy, so it reads back as 0.5 and -0.5.
TEST(WaveFileWriter, WritesFloatFramesAReaderGetsBack) {
    TemporaryDirectory dir;
    AudioBuffer buffer(AudioFormat{16000, 2}, 100);
    buffer.setFrameLength(100);
    for (uint32_t i = 0; i < 100; ++i) {
        buffer.channel(0)[i] = float(i) / 100;
        buffer.channel(1)[i] = -float(i) / 100;
    }
    {
        WaveFileWriter writer(dir / "out.wav", buffer.format());
        writer.write(buffer);
        writer.write(buffer);
        writer.close();
        EXPECT_EQ(writer.framesWritten(), 200);
    }
    AudioFile reader(dir / "out.wav");
    EXPECT_EQ(reader.fileFormat(), (AudioFormat{16000, 2}));
    ASSERT_EQ(reader.length(), 200);
    AudioBuffer back(reader.processingFormat(), 200);
    reader.read(back, 200);
    EXPECT_FLOAT_EQ(back.channel(0)[150], 0.5f);
    EXPECT_FLOAT_EQ(back.channel(1)[150], -0.5f);
    EXPECT_THROW(WaveFileWriter(dir / "missing-folder" / "x.wav", buffer.format()), MediaError);
}

// Each video's sound is shifted by the case's delay and its picture runs 2 s past that; the one
// segment must start at that delay within 30 ms, and at 0 for plain audio, with the file's own
// length as its duration.
TEST(AudioComposition, PlacesAVideosSoundWhereItStartsOnThePicturesClock) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    TemporaryDirectory dir;
    const auto tone = WavFile::sine(500, 1.0, 48000);
    WavFile::write(dir / "tone.wav", tone, 48000);
    struct Case {
        const char *name;
        double delay; ///< of the sound after the picture; 0 for sound alone
        bool video;
    };
    const std::vector<Case> cases = {{"late.mp4", 2.0, true},  {"late.mkv", 10.0, true}, {"late.ts", 2.0, true},
                                     {"early.mp4", 0.0, true}, {"tone.mp3", 0.0, false}, {"tone.m4a", 0.0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        if (c.video) {
            // -itsoffset applies to the tone input that follows it, delaying the sound against the
            // picture.
            MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + std::to_string(c.delay + 2),
                                "-itsoffset", std::to_string(c.delay), "-i", (dir / "tone.wav").string(), "-c:v", "mpeg4",
                                file.string()});
        } else {
            MediaTools::ffmpeg({"-i", (dir / "tone.wav").string(), file.string()});
        }
        const AudioComposition composition = AudioComposition::ofFile(file);
        ASSERT_EQ(composition.segments().size(), 1u);
        const auto &segment = composition.segments().front();
        EXPECT_NEAR(segment.start.seconds(), c.delay, 0.03);
        EXPECT_EQ(segment.duration, AudioComposition::durationOf(file));
        EXPECT_EQ(composition.duration(), segment.start + segment.duration);
    }

    // The export puts silence where the picture runs without sound, so the sound stays in place.
    AssetExporter exporter(AudioComposition::ofFile(dir / "late.mp4"));
    // late.mp4's sound starts at 2 s, so the export is silent before it and loud over 2.1–2.9 s,
    // inside the 1 s tone.
    ASSERT_EQ(exporter.run(dir / "late.m4a"), AssetExporter::Status::completed) << exporter.errorText();
    const auto samples = readMono(dir / "late.m4a");
    EXPECT_LT(rms(samples, 48000, 0.0, 1.9), 0.01);
    EXPECT_GT(rms(samples, 48000, 2.1, 2.9), 0.2);
}
