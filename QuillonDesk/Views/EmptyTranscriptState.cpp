/*
 * Decides whether an empty transcript shows running work, and picks the headline for it from the
 * status kind.
 */
#include "QuillonDesk/Views/EmptyTranscriptState.h"

namespace quillon {

EmptyTranscriptState EmptyTranscriptState::of(const AppStatus &status, const QUuid &selection,
                                              const QUuid &documentID) {
    EmptyTranscriptState state;
    // A null selection never counts as a match, so a null document ID cannot pass as selected. A
    // busy status alone is not enough either: the document must be the selected one.
    state.isWorking = status.isBusy() && !selection.isNull() && selection == documentID;
    if (state.isWorking)
        state.headline = headlineFor(status);
    return state;
}

QString EmptyTranscriptState::headlineFor(const AppStatus &status) {
    switch (status.kind) {
    case AppStatus::Kind::preparing: return status.message;
    case AppStatus::Kind::transcribing: return QStringLiteral("Transcribing…");
    case AppStatus::Kind::recording: return QStringLiteral("Listening…");
    case AppStatus::Kind::recordingWithoutPreview:
        return QStringLiteral("Recording – text will be created when you stop…");
    case AppStatus::Kind::failed:
    case AppStatus::Kind::idle: break;
    }
    return {};
}

} // namespace quillon
