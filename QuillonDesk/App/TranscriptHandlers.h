#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Services/WhisperService.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace quillon {

class AppModel;

/// The handlers the import and live roads give to the recognizers, and the speaker step they share.
/// Each handler holds the model weakly and its document's id: it runs on the GUI thread (it is
/// moved there when a service calls it elsewhere), finds the document again, and does nothing when
/// the model or the document is gone. Each field it changes is its own change of the list, saved.
struct TranscriptHandlers {
    enum class Road { import, live };

    /// Records in the document the engine used, and the Whisper model for Whisper. GUI thread.
    static void recordEngine(const AppModel &model, TranscriptDocument &document, TranscriptionEngine engine);

    /// System recognizer results for a file, each merged against the one before it
    /// (`DeliveredSegments`), so that what the user corrected, deleted or assigned meanwhile stays.
    /// Import: the duration set to the covered time; the status idle on a final result with words
    /// and transcribing otherwise (unless the road was cancelled). Live: the duration only ever
    /// raised.
    static SpeechService::UpdateHandler appleFileUpdate(AppModel &model, const QUuid &documentID,
                                                        std::stop_token stop, Road road);
    /// Whisper results: segments, duration and a non-empty language. For a live document
    /// (`liveModelIdentifier` given) the duration is only raised and the engine and model are
    /// recorded as Whisper with that model. The first update places the segments; a later one
    /// (the speaker-labelled copy) only sets speakers, as `applySpeakers` does.
    static WhisperService::UpdateHandler whisperUpdate(AppModel &model, const QUuid &documentID,
                                                       std::optional<std::optional<QString>> liveModelIdentifier);
    /// Whisper's stage texts as the preparing status of the road working on `documentID`, unless
    /// the road was cancelled.
    static WhisperService::StageHandler stage(AppModel &model, const QUuid &documentID, std::stop_token stop);

    /// When speaker detection is on and the document has segments: shows "Identifying speakers…",
    /// labels the segments and applies the labels to the document if it is still there. Worker
    /// thread; throws what the speaker service throws.
    static void identifySpeakers(AppModel &model, const QUuid &documentID, const QString &audio, std::stop_token stop);

    /// Sets each labelled segment's speaker on the document as it is now, matched by segment id,
    /// where the segment still has the speaker it had in `before` (the segments the labelling
    /// started from). The speaker step takes a while and the user may edit meanwhile: text edits,
    /// deleted segments and speakers the user assigned or renamed stay. GUI thread; a gone
    /// document is left alone.
    static void applySpeakers(AppModel &model, const QUuid &documentID, const QList<TranscriptSegment> &before,
                              const QList<TranscriptSegment> &labelled);
};

} // namespace quillon
