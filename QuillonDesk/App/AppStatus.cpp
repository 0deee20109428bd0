/*
 * Renders a status as a short text for logs and tests: the kind's name, plus its message or
 * fraction where present.
 */
#include "QuillonDesk/App/AppStatus.h"

namespace quillon {

QString describe(const AppStatus &status) {
    switch (status.kind) {
    case AppStatus::Kind::preparing:
        return QStringLiteral("preparing(%1)").arg(status.message);
    case AppStatus::Kind::transcribing:
        // An absent fraction prints the bare name; a fraction of 0.5 gives "transcribing(0.5)".
        return status.fraction ? QStringLiteral("transcribing(%1)").arg(*status.fraction)
                               : QStringLiteral("transcribing");
    case AppStatus::Kind::failed:
        return QStringLiteral("failed(%1)").arg(status.message);
    case AppStatus::Kind::idle:
        return QStringLiteral("idle");
    case AppStatus::Kind::recording:
        return QStringLiteral("recording");
    case AppStatus::Kind::recordingWithoutPreview:
        return QStringLiteral("recordingWithoutPreview");
    }
    // Reached only for a value outside the listed kinds; yields an empty string.
    return {};
}

} // namespace quillon
