#pragma once

#include <stdexcept>
#include <string>

namespace quillon {

/// Why transcripts could not be turned into store JSON or read back from it.
class TranscriptStoreError : public std::runtime_error {
public:
    enum class Code {
        /// A time, duration or confidence is not a finite number.
        nonFiniteNumber,
        /// The text is not a store file: not JSON, or a document in it is malformed.
        unreadable,
    };

    TranscriptStoreError(Code code, const std::string &detail = {});
    Code code() const { return code_; }
    /// What exactly was wrong (for logs and tests); the user sees what().
    const std::string &detail() const { return detail_; }

private:
    Code code_;
    std::string detail_;
};

} // namespace quillon
