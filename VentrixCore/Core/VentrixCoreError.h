#pragma once

#include <exception>
#include <string>

namespace ventrix {

/// Error of the core's model manager; `what()` is the message itself.
class VentrixCoreError : public std::exception {
public:
    enum class Code { invalidConfiguration };

    static VentrixCoreError invalidConfiguration(std::string message) {
        return VentrixCoreError(Code::invalidConfiguration, std::move(message));
    }

    Code code() const { return code_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    VentrixCoreError(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    Code code_;
    std::string message_;
};

} // namespace ventrix
