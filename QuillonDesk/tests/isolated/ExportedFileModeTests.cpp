// The permissions of the files the user exports. The file creation mask belongs to the whole
// process, hence an executable of its own.
#include "QuillonDesk/Views/TranscriptFileDocument.h"
#include "platform/media/AssetExporter.h"
#include "platform/media/AudioComposition.h"

#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
// A failed stat yields 07777, which no expected mode (0666 & ~mask) can equal.
mode_t modeOf(const fs::path &path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

/// Sets the process's file creation mask for one scope.
class ScopedMask {
  public:
    // umask returns the mask it replaces, and the destructor puts that back. Copying is deleted so
    // the mask is restored exactly once.
    explicit ScopedMask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedMask() { ::umask(previous_); }
    ScopedMask(const ScopedMask &) = delete;
    ScopedMask &operator=(const ScopedMask &) = delete;

  private:
    mode_t previous_;
};

TEST(ExportedFileMode, ANewExportTakesTheModeTheUsersMaskLeaves) {
    testsupport::TemporaryDirectory work;
    const auto tone = work / "tone.wav";
    testsupport::WavFile::write(tone, testsupport::WavFile::sine(440, 0.2, 44100), 44100);
    struct Writer {
        const char *what;
        std::function<void(const fs::path &)> write;
    };
    const std::vector<Writer> writers{
        {"audio as M4A",
         [&](const fs::path &destination) {
             platform::media::AssetExporter exporter(platform::media::AudioComposition::ofFile(tone));
             // A failing ASSERT returns only from this lambda, so the mode check below still runs
             // and reports too.
             ASSERT_EQ(exporter.run(destination), platform::media::AssetExporter::Status::completed)
                 << exporter.errorText();
         }},
        {"a transcript",
         [](const fs::path &destination) {
             TranscriptFileDocument document;
             document.document.title = QStringLiteral("Meeting");
             document.write(QString::fromStdString(destination.string()));
         }},
    };
    // Worked example: mask 027 gives 0666 & ~027 = 0640, and mask 077 gives 0600.
    for (const mode_t mask : {mode_t(077), mode_t(027), mode_t(022), mode_t(002)}) {
        for (const auto &writer : writers) {
            SCOPED_TRACE(std::string(writer.what) + ", mask " + std::to_string(mask));
            // to_string prints the mask in decimal (077 becomes "63"). The name differs for each
            // mask and writer, so every write creates a new file.
            const auto destination = work / ("export-" + std::to_string(mask) + "-" + writer.what);
            {
                // The mask applies only while the file is created, and the inner scope restores it
                // before the mode is read.
                const ScopedMask scoped(mask);
                writer.write(destination);
            }
            EXPECT_EQ(modeOf(destination), 0666 & ~mask);
        }
    }
}

} // namespace
