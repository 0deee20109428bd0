#pragma once

#include <QString>

#include <filesystem>

namespace quillon {

/// The private folder of one export's intermediate files: "<prefix><UUID>" in a temporary folder,
/// created exclusively (never an existing folder or link) and readable by this user only.
/// Removed with everything in it when the guard ends.
class SpeechWorkFolder {
public:
    /// Throws std::filesystem::filesystem_error when the folder cannot be created.
    SpeechWorkFolder(const QString &parent, const QString &prefix);
    ~SpeechWorkFolder();
    SpeechWorkFolder(const SpeechWorkFolder &) = delete;
    SpeechWorkFolder &operator=(const SpeechWorkFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    /// The file `name` inside the folder.
    std::filesystem::path file(const QString &name) const;
    /// The file of item `index`: "%04d" and the extension ("0003.wav").
    std::filesystem::path numberedFile(std::size_t index, const char *extension) const;

private:
    std::filesystem::path path_;
};

} // namespace quillon
