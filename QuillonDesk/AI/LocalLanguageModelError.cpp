/*
 * Builds each downloaded-model error's user-facing text once, in the constructor, and stores it as
 * the runtime_error message. The code and payload are kept for callers that need them.
 */
#include "QuillonDesk/AI/LocalLanguageModelError.h"

namespace quillon {

namespace {

// For modelNotInstalled the payload comes first, so a title "X" gives "X has not been
// downloaded...". The two codes created without a payload ignore it.
QString message(LocalLanguageModelError::Code code, const QString &payload) {
    using Code = LocalLanguageModelError::Code;
    switch (code) {
    case Code::modelNotInstalled:
        return payload + QStringLiteral(" has not been downloaded. Download the model in Settings > Models.");
    case Code::runtimeDownloadFailed:
        return QStringLiteral("The local AI engine could not be installed: ") + payload;
    case Code::modelDownloadFailed:
        return QStringLiteral("The language model could not be downloaded: ") + payload;
    case Code::generationFailed:
        return QStringLiteral("The local language model could not generate the text: ") + payload;
    case Code::requiresAppleSilicon:
        return QStringLiteral("Downloaded language models require Linux on an x86-64 or 64-bit ARM processor.");
    case Code::emptyResponse:
        return QStringLiteral("The local language model returned no response. Try again.");
    }
    return {};
}

} // namespace

LocalLanguageModelError::LocalLanguageModelError(Code code, const QString &payload)
    : std::runtime_error(message(code, payload).toStdString()), code_(code), payload_(payload) {}

} // namespace quillon
