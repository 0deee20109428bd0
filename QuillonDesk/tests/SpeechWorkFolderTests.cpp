/*
 * Checks the lifetime of a SpeechWorkFolder: it creates an owner-only subfolder under the given
 * parent, named by the prefix plus a fresh uppercase-hex UUID, builds paths for named and
 * zero-padded numbered files, and on destruction deletes itself together with anything written
 * inside.
 */
#include "QuillonDesk/Speech/SpeechWorkFolder.h"

#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace quillon;

TEST(SpeechWorkFolder, IsPrivateNamedFreshAndRemovedWithItsFiles) {
    testsupport::TemporaryDirectory dir;
    std::filesystem::path kept;
    {
        const SpeechWorkFolder folder(QString::fromStdString(dir.path().string()), "Quillon-speech-");
        kept = folder.path();
        EXPECT_TRUE(std::regex_match(kept.filename().string(),
                                     std::regex("Quillon-speech-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
        // Masking with perms::all drops the special bits, so only the read, write and execute bits
        // are compared.
        EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
        EXPECT_EQ(folder.numberedFile(3, "wav").filename(), "0003.wav");
        std::ofstream(folder.file("manifest.json")) << "{}";
        const SpeechWorkFolder other(QString::fromStdString(dir.path().string()), "Quillon-speech-");
        EXPECT_NE(other.path(), kept);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
