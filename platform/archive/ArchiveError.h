#pragma once

#include <stdexcept>
#include <string>

namespace platform::archive {

/// Why an archive could not be unpacked. The message names the archive or the entry.
class ArchiveError : public std::runtime_error {
  public:
    enum class Code {
        unreadable,  ///< not an archive of a known kind, or damaged
        unsafeEntry, ///< an entry would land outside the destination, or is a device, pipe or socket
        tooLarge,    ///< the archive unpacks to more bytes or entries than the caller allows
        writeFailed, ///< the destination could not be written
        cancelled,   ///< the caller's stop token was triggered
    };

    ArchiveError(Code code, const std::string &message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

  private:
    Code code_;
};

} // namespace platform::archive
