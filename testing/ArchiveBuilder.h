#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/// Builds tar.gz and ZIP archives with exactly the entries a test lists, hostile ones included
/// (names with "..", absolute names, links pointing anywhere), as downloaded releases would hold.
class ArchiveBuilder {
  public:
    enum class Format { tarGzip, zip };

    explicit ArchiveBuilder(Format format) : format_(format) {}

    ArchiveBuilder &file(const std::string &name, const std::string &content, int mode = 0644);
    ArchiveBuilder &directory(const std::string &name, int mode = 0755);
    ArchiveBuilder &symlink(const std::string &name, const std::string &target);
    ArchiveBuilder &hardlink(const std::string &name, const std::string &target);
    ArchiveBuilder &fifo(const std::string &name);

    /// The archive's bytes.
    std::string bytes() const;
    /// Writes the archive to `path` and returns it.
    std::filesystem::path writeTo(const std::filesystem::path &path) const;

  private:
    struct Entry {
        enum class Kind { file, directory, symlink, hardlink, fifo } kind;
        std::string name;
        std::string content; ///< file content, or the link target
        int mode = 0644;
    };

    Format format_;
    std::vector<Entry> entries_;
};

} // namespace testsupport
