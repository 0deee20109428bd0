/*
 * Exception for downloader lookups that found no model. Its only code is modelUnavailable, and it
 * is built through the static factory because the constructor is private.
 */
#pragma once

#include <exception>
#include <string>

namespace ventrix {

/// Error of the model downloader; `what()` is the message itself.
class ModelDownloaderError : public std::exception {
public:
    enum class Code { modelUnavailable };

    static ModelDownloaderError modelUnavailable(std::string message) {
        return ModelDownloaderError(Code::modelUnavailable, std::move(message));
    }

    Code code() const { return code_; }
    // Points into message_, so the pointer is valid only while this error object lives.
    const char *what() const noexcept override { return message_.c_str(); }

private:
    ModelDownloaderError(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    Code code_;
    std::string message_;
};

} // namespace ventrix
