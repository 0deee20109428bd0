/*
 * Tests that AudioFileWriter creates a new CAF file readable by its owner only, appends float
 * frames that AudioFile reads back unchanged, refuses existing paths, links and mismatched
 * buffers, and leaves a readable file even when never closed.
 */
#include "platform/media/AudioFileWriter.h"

#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::media;

namespace {

// Channel c starts at start + 0.25c and rises 1e-4 a frame, so frames and channels differ: at
// start 0, channel 1 frame 1023 is about 0.3523.
AudioBuffer ramp(AudioFormat format, uint32_t frames, float start) {
    AudioBuffer buffer(format, frames);
    for (int c = 0; c < format.channelCount; ++c) {
        for (uint32_t i = 0; i < frames; ++i) buffer.channel(c)[i] = start + float(i) * 1e-4f + float(c) * 0.25f;
    }
    buffer.setFrameLength(frames);
    return buffer;
}

} // namespace

TEST(AudioFileWriter, WritesAPrivateCafFileThatReadsBackExactly) {
    testsupport::TemporaryDirectory folder("caf-writer");
    const auto path = folder / "Quillon-Live-test.caf";
    const AudioFormat format{48000, 2};
    {
        AudioFileWriter writer(path, format);
        writer.write(ramp(format, 1024, 0.0f));
        writer.write(ramp(format, 512, -0.5f));
        EXPECT_EQ(writer.framesWritten(), 1536);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "recordings are readable by their owner only";

    AudioFile file(path);
    EXPECT_EQ(file.fileFormat(), format);
    ASSERT_EQ(file.length(), 1536);
    AudioBuffer read(format, 1536);
    ASSERT_EQ(file.read(read, 1536), 1536u);
    const auto first = ramp(format, 1024, 0.0f);
    const auto second = ramp(format, 512, -0.5f);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(read.channel(c)[0], first.channel(c)[0]);
        EXPECT_EQ(read.channel(c)[1023], first.channel(c)[1023]);
        // Frame 1024 is the second write's first, so the checks span the join.
        EXPECT_EQ(read.channel(c)[1024], second.channel(c)[0]);
        EXPECT_EQ(read.channel(c)[1535], second.channel(c)[511]);
    }
}

TEST(AudioFileWriter, RefusesExistingFilesLinksAndOtherFormats) {
    testsupport::TemporaryDirectory folder("caf-writer");
    const auto existing = folder.write("taken.caf", "someone else's");
    // An existing file is refused, not overwritten.
    EXPECT_THROW(AudioFileWriter(existing, {16000, 1}), MediaError);
    const auto link = folder / "link.caf";
    std::filesystem::create_symlink(folder / "elsewhere.caf", link);
    // A link to a missing target is refused, and nothing is created through it.
    EXPECT_THROW(AudioFileWriter(link, {16000, 1}), MediaError);
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.caf"));

    AudioFileWriter writer(folder / "mono.caf", {16000, 1});
    // A 48000 Hz buffer is refused by a 16000 Hz file; a write after close also throws.
    EXPECT_THROW(writer.write(ramp({48000, 1}, 16, 0)), MediaError);
    writer.close();
    EXPECT_THROW(writer.write(ramp({16000, 1}, 16, 0)), MediaError);
}

TEST(AudioFileWriter, AnUnclosedFileStillReadsToItsEnd) {
    testsupport::TemporaryDirectory folder("caf-writer");
    const auto path = folder / "crashed.caf";
    {
        // Heap-allocated so the file can be copied while still open; the copy must still read as
        // 800 frames.
        auto *writer = new AudioFileWriter(path, {16000, 1});
        writer->write(ramp({16000, 1}, 800, 0));
        // Copy the file while the writer is open, as a crash would leave it.
        std::filesystem::copy_file(path, folder / "copy.caf");
        delete writer;
    }
    AudioFile file(folder / "copy.caf");
    EXPECT_EQ(file.length(), 800);
}
