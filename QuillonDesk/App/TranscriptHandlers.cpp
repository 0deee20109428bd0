/*
 * Builds the callbacks the recognizers call with results and stage texts, and the
 * speaker-labelling step they share. Each callback captures a QPointer to the model and the
 * document id, and reaches the model only through onModel, which runs it on the GUI thread. The
 * update handlers then look the document up again and return if it is gone. Between updates,
 * segments are reconciled against state that every copy of a handler shares: the DeliveredSegments
 * for the system recognizer, the first delivered list for Whisper. Speaker labels always land
 * through applySpeakers, which changes a segment only while its speaker is still the one labelling
 * started from.
 */
#include "QuillonDesk/App/TranscriptHandlers.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/Services/DeliveredSegments.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace quillon {
namespace {

// Copies the Qt list into the std::vector that a document's segments are assigned from.
std::vector<TranscriptSegment> toVector(const QList<TranscriptSegment> &segments) {
    return {segments.begin(), segments.end()};
}

/// A connection that lasts as long as the handlers that hold it.
struct HeldConnection {
    // The destructor disconnects, so the rename slot stops once the last handler copy holding this
    // is destroyed.
    QMetaObject::Connection connection;
    ~HeldConnection() { QObject::disconnect(connection); }
};

/// Runs `fn` with the model on the GUI thread while the model exists.
template <typename Fn> void onModel(const QPointer<AppModel> &model, Fn fn) {
    // Checked twice: here to skip the hop when the model is already gone, and inside because the
    // model may be destroyed before the GUI thread runs the call.
    if (!model)
        return;
    MainThread::run(model.data(), [model, fn = std::move(fn)]() mutable {
        if (model)
            fn(*model);
    });
}

} // namespace

void TranscriptHandlers::recordEngine(const AppModel &model, TranscriptDocument &document,
                                      TranscriptionEngine engine) {
    // Any engine other than whisper is named as the system recognizer, and that branch clears a
    // model identifier left from an earlier Whisper run.
    document.engineName = engine == TranscriptionEngine::whisper ? QStringLiteral("Whisper")
                                                                 : QStringLiteral("Apple Speech");
    if (engine == TranscriptionEngine::whisper)
        document.modelIdentifier = model.whisperService().selectedModelID();
    else
        document.modelIdentifier.reset();
}

SpeechService::UpdateHandler TranscriptHandlers::appleFileUpdate(AppModel &model, const QUuid &documentID,
                                                                 std::stop_token stop, Road road) {
    QPointer<AppModel> weak(&model);
    // What the previous result delivered, shared by every copy of the handler: each result is
    // merged against it, so the user's corrections, deletions and speakers survive the next one
    // (also while a finished recording is recognized, its rows being editable then).
    auto delivered = std::make_shared<DeliveredSegments>();
    // A speaker the user renames meanwhile keeps the new name on the segments still to come. The
    // rename is announced on the GUI thread, where the results are merged too.
    auto renames = std::make_shared<HeldConnection>();
    // The slot holds the merge state only weakly, so the connection never keeps it alive. The
    // model as context object also drops the connection when the model is destroyed.
    renames->connection = QObject::connect(
        &model, &AppModel::speakerRenamed, &model,
        [documentID, weakDelivered = std::weak_ptr<DeliveredSegments>(delivered)](
            const QUuid &renamed, const QString &currentLabel, const QString &newLabel) {
            // Renames in other documents are ignored.
            if (renamed != documentID)
                return;
            if (const std::shared_ptr<DeliveredSegments> delivered = weakDelivered.lock())
                delivered->renameSpeaker(currentLabel, newLabel);
        });
    // Each copy of this lambda shares delivered and renames, so the merge state and the rename
    // connection last until the last copy is destroyed.
    return [weak, documentID, stop, road, delivered, renames](const QList<TranscriptSegment> &segments,
                                                              double covered, bool isFinal) {
        onModel(weak, [=](AppModel &model) {
            if (!model.document(documentID))
                return;
            if (road == Road::import) {
                model.modifyDocument(documentID, [&](TranscriptDocument &document) {
                    document.segments = delivered->merge(document.segments, segments);
                });
                // On import the duration is set to covered as given. The live branch below instead
                // keeps the larger of the stored and covered times.
                model.modifyDocument(documentID, [&](TranscriptDocument &document) { document.setDuration(covered); });
                // A final result without words is no success: the road reports it.
                ImportRoad::setStatusUnlessCancelled(model, stop, documentID,
                                                     isFinal && !segments.isEmpty() ? AppStatus::idle()
                                                                                    : AppStatus::transcribing());
            } else {
                model.modifyDocument(documentID, [&](TranscriptDocument &document) {
                    document.segments = delivered->merge(document.segments, segments);
                });
                // Example: a recording already 42 s long with a result covering 30 s keeps 42 s.
                model.modifyDocument(documentID, [&](TranscriptDocument &document) {
                    document.setDuration(std::max(document.duration, covered));
                });
            }
        });
    };
}

WhisperService::UpdateHandler
TranscriptHandlers::whisperUpdate(AppModel &model, const QUuid &documentID,
                                  std::optional<std::optional<QString>> liveModelIdentifier) {
    QPointer<AppModel> weak(&model);
    // The segments of the first update, shared by every copy of the handler: a later update is the
    // same segments with speakers, and must not undo what the user edited since the first.
    auto placed = std::make_shared<std::optional<QList<TranscriptSegment>>>();
    // placed starts empty and, after the first call, holds the segments as first delivered. These
    // are the before list applySpeakers compares against.
    return [weak, documentID, liveModelIdentifier, placed](const QList<TranscriptSegment> &segments, double duration,
                                                           const QString &language) {
        onModel(weak, [=](AppModel &model) {
            if (!model.document(documentID))
                return;
            // Any update after the first is taken as the speaker-labelled copy: only speakers
            // still equal to the first delivery change, so edits made since stay.
            if (*placed) {
                applySpeakers(model, documentID, **placed, segments);
                return;
            }
            *placed = segments;
            model.modifyDocument(documentID,
                                 [&](TranscriptDocument &document) { document.segments = toVector(segments); });
            model.modifyDocument(documentID, [&](TranscriptDocument &document) {
                // The outer optional marks a live document. The inner value, present or not,
                // becomes the model identifier unchanged.
                document.setDuration(liveModelIdentifier ? std::max(document.duration, duration) : duration);
            });
            if (liveModelIdentifier) {
                model.modifyDocument(documentID,
                                     [&](TranscriptDocument &document) { document.engineName = QStringLiteral("Whisper"); });
                model.modifyDocument(documentID,
                                     [&](TranscriptDocument &document) { document.modelIdentifier = *liveModelIdentifier; });
            }
            // An empty language leaves the stored language code as it was.
            if (!language.isEmpty())
                model.modifyDocument(documentID, [&](TranscriptDocument &document) { document.languageCode = language; });
        });
    };
}

WhisperService::StageHandler TranscriptHandlers::stage(AppModel &model, const QUuid &documentID,
                                                      std::stop_token stop) {
    QPointer<AppModel> weak(&model);
    // stop is captured so that no preparing status is written once the road was cancelled.
    return [weak, documentID, stop](const QString &text) {
        onModel(weak, [=](AppModel &model) {
            ImportRoad::setStatusUnlessCancelled(model, stop, documentID, AppStatus::preparing(text));
        });
    };
}

void TranscriptHandlers::identifySpeakers(AppModel &model, const QUuid &documentID, const QString &audio,
                                          std::stop_token stop) {
    // The document is read and the status set on the GUI thread. The segments are copied so the
    // slow labelling on this worker thread works on a snapshot.
    std::optional<QList<TranscriptSegment>> segments = model.onMain([&]() -> std::optional<QList<TranscriptSegment>> {
        const TranscriptDocument *document = model.document(documentID);
        if (!model.speakerService().isEnabled() || !document || document->segments.empty())
            return std::nullopt;
        ImportRoad::setStatusUnlessCancelled(model, stop, documentID,
                                             AppStatus::preparing(QStringLiteral("Identifying speakers…")));
        return QList<TranscriptSegment>(document->segments.begin(), document->segments.end());
    });
    // No snapshot when speaker detection is off, the document is gone or it has no segments;
    // nothing is labelled then.
    if (!segments)
        return;
    const QList<TranscriptSegment> labelled = model.speakerService().identifySpeakers(audio, *segments, stop);
    // The snapshot is passed as before, so speakers the user changed during labelling can be told
    // apart.
    model.onMain([&] { applySpeakers(model, documentID, *segments, labelled); });
}

void TranscriptHandlers::applySpeakers(AppModel &model, const QUuid &documentID,
                                       const QList<TranscriptSegment> &before, const QList<TranscriptSegment> &labelled) {
    // Speakers by segment id, before labelling and after it.
    QHash<QUuid, std::optional<QString>> speakerBefore;
    for (const auto &segment : before)
        speakerBefore.insert(segment.id, segment.speaker);
    QHash<QUuid, std::optional<QString>> speakerFound;
    for (const auto &segment : labelled)
        speakerFound.insert(segment.id, segment.speaker);
    model.modifyDocument(documentID, [&](TranscriptDocument &document) {
        for (auto &segment : document.segments) {
            const auto found = speakerFound.constFind(segment.id);
            const auto previous = speakerBefore.constFind(segment.id);
            // Segments added after the snapshot, or missing from the labelled list, keep their
            // speaker.
            if (found == speakerFound.constEnd() || previous == speakerBefore.constEnd())
                continue;
            // Example: before A, labelled B. A segment still A becomes B, while one the user set
            // to C meanwhile keeps C.
            if (segment.speaker == *previous)
                segment.speaker = *found;
        }
    });
}

} // namespace quillon
