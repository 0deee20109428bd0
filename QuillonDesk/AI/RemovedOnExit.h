#pragma once

#include <filesystem>

namespace quillon {

/// Removes a file when the scope ends, on every way out, ignoring every error (a file that is
/// already gone included): temporary files of a run never outlive it.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemovedOnExit() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    RemovedOnExit(const RemovedOnExit &) = delete;
    RemovedOnExit &operator=(const RemovedOnExit &) = delete;

    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace quillon
