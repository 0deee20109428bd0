#pragma once

#include <QString>

#include <filesystem>

namespace quillon {

/// Reads what a child process wrote, for results and failure messages.
class ProcessLogTail {
  public:
    /// The whole file decoded as UTF-8, each invalid byte sequence replaced by U+FFFD; empty when
    /// the file cannot be read.
    static QString readText(const std::filesystem::path &file);

    /// The last `count` non-empty lines of the file (lines are split at line feeds only; a line
    /// of blanks counts as a line), joined by line feeds; empty when there are none.
    static QString lastLines(const std::filesystem::path &file, int count);
};

} // namespace quillon
