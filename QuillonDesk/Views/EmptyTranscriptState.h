#pragma once

#include "QuillonDesk/App/AppStatus.h"

#include <QString>
#include <QUuid>

namespace quillon {

/// What the list area of a transcript without segments says: the running work's headline with a
/// spinner while the model is busy with the shown (selected) document, else "No Text Yet".
struct EmptyTranscriptState {
    bool isWorking = false;
    /// The status's headline while working; empty otherwise.
    QString headline;

    static EmptyTranscriptState of(const AppStatus &status, const QUuid &selection, const QUuid &documentID);
    /// "preparing" shows its own message, "transcribing" "Transcribing…", "recording"
    /// "Listening…", "recordingWithoutPreview" "Recording – text will be created when you stop…";
    /// empty for idle and failed.
    static QString headlineFor(const AppStatus &status);
};

} // namespace quillon
