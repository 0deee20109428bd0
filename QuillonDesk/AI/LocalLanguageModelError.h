#pragma once

#include <QString>

#include <stdexcept>

namespace quillon {

/// The error of the whole downloaded-model engine. what() is the user-facing message.
class LocalLanguageModelError : public std::runtime_error {
  public:
    enum class Code {
        modelNotInstalled,     ///< payload: the model's title
        runtimeDownloadFailed, ///< payload: why
        modelDownloadFailed,   ///< payload: why
        generationFailed,      ///< payload: why
        requiresAppleSilicon,  ///< no llama.cpp build exists for this processor
        emptyResponse,
    };

    static LocalLanguageModelError modelNotInstalled(const QString &title) { return {Code::modelNotInstalled, title}; }
    static LocalLanguageModelError runtimeDownloadFailed(const QString &reason) {
        return {Code::runtimeDownloadFailed, reason};
    }
    static LocalLanguageModelError modelDownloadFailed(const QString &reason) {
        return {Code::modelDownloadFailed, reason};
    }
    static LocalLanguageModelError generationFailed(const QString &reason) { return {Code::generationFailed, reason}; }
    static LocalLanguageModelError requiresAppleSilicon() { return {Code::requiresAppleSilicon, {}}; }
    static LocalLanguageModelError emptyResponse() { return {Code::emptyResponse, {}}; }

    /// The same kind of failure with another payload (a process run wraps its message this way).
    static LocalLanguageModelError withPayload(Code code, const QString &payload) { return {code, payload}; }

    Code code() const { return code_; }
    const QString &payload() const { return payload_; }
    QString description() const { return QString::fromUtf8(what()); }

  private:
    LocalLanguageModelError(Code code, const QString &payload);

    Code code_;
    QString payload_;
};

} // namespace quillon
