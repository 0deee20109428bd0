#pragma once

#include <stdexcept>

namespace ventrix {

/// A half-precision multi-array whose pixel buffer could not be made (an empty or impossible shape).
class MLMultiArrayCreationError : public std::runtime_error {
public:
    enum class Code { pixelBufferFailed };

    explicit MLMultiArrayCreationError(Code code);

    Code code() const { return code_; }

    friend bool operator==(const MLMultiArrayCreationError &a, const MLMultiArrayCreationError &b) { return a.code_ == b.code_; }

private:
    Code code_;
};

} // namespace ventrix
