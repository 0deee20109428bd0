#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTimeline.h"
#include "platform/media/StreamCopier.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"
#include "testing/ToneLadder.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::media;
using testsupport::MediaTools;
using testsupport::TemporaryDirectory;
using testsupport::ToneLadder;

namespace {

constexpr int ladderSeconds = 12;
constexpr int ladderRate = 48000;
/// Containers a player finds each track's length in, in the order a copy tries them.
const std::vector<std::string> playableContainers = {"mp4", "mov", "ogg"};

class StreamCopierTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"ffmpeg", "ffprobe"})
            QUILLON_REQUIRE_TOOL(tool);
        testsupport::WavFile::write(ladder(), ToneLadder::make(ladderSeconds, ladderRate), ladderRate);
    }

    std::filesystem::path ladder() const { return folder_ / "ladder.wav"; }

    /// Makes `name` from the ladder (and a test picture as long, when `picture` is set) with the
    /// given encoding arguments.
    std::filesystem::path make(const std::string &name, const std::vector<std::string> &encoding, bool picture) const {
        std::vector<std::string> arguments;
        if (picture)
            arguments = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + std::to_string(ladderSeconds)};
        arguments.insert(arguments.end(), {"-i", ladder().string()});
        arguments.insert(arguments.end(), encoding.begin(), encoding.end());
        arguments.push_back((folder_ / name).string());
        MediaTools::ffmpeg(arguments);
        return folder_ / name;
    }

    TemporaryDirectory folder_{"stream-copier"};
};

/// The second of the ladder sounding at `seconds` of `file`, read as an import reads it.
std::optional<int> secondAt(const std::filesystem::path &file, double seconds) {
    AudioFile reader(file);
    const int rate = int(reader.fileFormat().sampleRate);
    // Two tenths of a second, starting a tenth after the asked time: whole tone periods, clear of
    // the step before.
    reader.setPosition(int64_t(std::llround((seconds + 0.1) * rate)));
    AudioBuffer buffer(reader.processingFormat(), uint32_t(rate / 5));
    const uint32_t got = reader.read(buffer, uint32_t(rate / 5));
    return ToneLadder::secondHeard(std::span(buffer.channel(0), got), rate, ladderSeconds);
}

} // namespace

TEST_F(StreamCopierTest, CopiesEachTrackUnchangedIntoAContainerThatStatesItsLengthFromZero) {
    struct Case {
        std::string name;
        std::vector<std::string> encoding;
        bool picture;
        std::string container;
    };
    const std::vector<Case> cases = {
        {"screen.mkv", {"-c:v", "mpeg4", "-c:a", "libvorbis"}, true, "mp4"},
        {"talk.mka", {"-c:a", "libopus"}, false, "mp4"},
        // VP8 goes in neither MPEG-4 nor QuickTime files.
        {"talk.webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}, true, "ogg"},
        // FLAC goes in MPEG-4 files, where the player seeks right, ahead of Ogg, where it lands a
        // second early; and beside an H.264 picture, which Ogg does not take.
        {"lossless.mka", {"-c:a", "flac"}, false, "mp4"},
        {"lossless.mkv", {"-c:v", "libx264", "-c:a", "flac"}, true, "mp4"},
        {"raw.mka", {"-c:a", "pcm_s16le"}, false, "mov"},
        // Broadcast recordings: the clock a transport stream was cut from, and pictures that are
        // stored out of their shown order.
        {"broadcast.ts", {"-c:v", "mpeg2video", "-c:a", "aac", "-output_ts_offset", "1000"}, true, "mp4"},
        {"camera.ts", {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"}, true, "mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = make(c.name, c.encoding, c.picture);
        const auto copy = folder_ / (c.name + ".copy");
        const auto written = StreamCopier::copy(source, copy, playableContainers);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->name, c.container);
        EXPECT_EQ(written->extension, c.container);

        const auto before = MediaTools::probe(source);
        const auto after = MediaTools::probe(copy);
        ASSERT_EQ(after["streams"].size(), before["streams"].size());
        for (size_t i = 0; i < after["streams"].size(); ++i) {
            EXPECT_EQ(after["streams"][i]["codec_name"], before["streams"][i]["codec_name"]) << "copied, not re-encoded";
            ASSERT_TRUE(after["streams"][i].contains("duration")) << "each track states its length";
        }
        const MediaTimeline timeline = MediaTimeline::of(copy);
        EXPECT_TRUE(timeline.tracksStateLength);
        EXPECT_NEAR(timeline.startSeconds, 0, 0.05);
        EXPECT_NEAR(std::stod(after["format"]["duration"].get<std::string>()), ladderSeconds, 0.2);
        // The moment the import hears at a time is the one the copy holds at that time.
        for (const double seconds : {2.0, 7.0}) {
            EXPECT_EQ(secondAt(source, seconds), int(seconds));
            EXPECT_EQ(secondAt(copy, seconds), int(seconds));
        }
    }
}

TEST_F(StreamCopierTest, TellsWhereTheTimelineStartsAndWhetherTracksStateTheirLength) {
    struct Case {
        std::string name;
        std::vector<std::string> encoding;
        bool statesLength;
        double start;
    };
    const std::vector<Case> cases = {
        {"video.mkv", {"-c:v", "mpeg4", "-c:a", "libvorbis"}, false, 0},
        {"video.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, true, 0},
        {"video.ts", {"-c:v", "mpeg2video", "-c:a", "aac"}, true, 1.4},
        {"broadcast.ts", {"-c:v", "mpeg2video", "-c:a", "aac", "-output_ts_offset", "1000"}, true, 1001.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MediaTimeline timeline = MediaTimeline::of(make(c.name, c.encoding, true));
        EXPECT_TRUE(timeline.hasTracks);
        EXPECT_EQ(timeline.tracksStateLength, c.statesLength);
        EXPECT_NEAR(timeline.startSeconds, c.start, 0.1);
    }
    const auto subtitles = folder_.write("lines.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    EXPECT_FALSE(MediaTimeline::of(subtitles).hasTracks);
    try {
        MediaTimeline::of(folder_.write("notes.wav", "not a sound"));
        FAIL() << "a text file is no media";
    } catch (const MediaError &error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::openFailed);
    }
}

TEST_F(StreamCopierTest, LeavesNoFileWhenStoppedRefusedOrFailing) {
    const auto source = make("lossless.mka", {"-c:a", "flac"}, false);
    const auto copy = folder_ / "copy";

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(StreamCopier::copy(source, copy, playableContainers, stop.get_token()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(copy));

    try {
        StreamCopier::copy(source, copy, {"mov"});
        FAIL() << "QuickTime files take no FLAC";
    } catch (const MediaError &error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::formatUnsupported);
        EXPECT_NE(std::string(error.what()).find("flac"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(copy));

    try {
        StreamCopier::copy(folder_.write("lines.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"), copy,
                           playableContainers);
        FAIL() << "subtitles alone have nothing to play";
    } catch (const MediaError &error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::noAudioStream);
    }
    EXPECT_FALSE(std::filesystem::exists(copy));

    try {
        StreamCopier::copy(source, folder_ / "missing" / "copy", playableContainers);
        FAIL() << "the destination's folder does not exist";
    } catch (const MediaError &error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::writeFailed);
    }
}
