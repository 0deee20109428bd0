#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

/// A fresh folder under the temporary folder, removed with everything in it when the guard ends.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string &stem = "quillon-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &child) const { return path_ / child; }

    /// Writes `content` to a file below the folder, creating parent folders; returns its path.
    std::filesystem::path write(const std::filesystem::path &relative, const std::string &content) const;

private:
    std::filesystem::path path_;
};

} // namespace testsupport
