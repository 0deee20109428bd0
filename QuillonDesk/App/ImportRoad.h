#pragma once

#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <stop_token>

namespace quillon {

class AppModel;
class ImportQueue;
struct AppStatus;

/// The road from a media file to a stored transcript: a new document at the front of the list, a
/// copy of the file in the media folder, the audio of a video extracted to a private temporary
/// M4A file, recognition with the chosen engine, speakers, and the status at every step.
///
/// `run` is the body of the import's current task (a worker thread); everything that touches the
/// model goes through `AppModel::onMain`, and the document is found again by id after every wait.
/// A road that has been cancelled (by cancelAllWork or at quit) never shows anything in the status
/// again, so a late step of a cancelled import cannot overwrite what newer work shows; its end
/// still lets go of the status it held. Each file has a stop of its own besides: deleting its
/// document ends that file quietly and the road goes on.
class ImportRoad {
public:
    /// Imports the files of `files` one after another, also those appended while it runs; closes
    /// the list when it ends. Only the first file's document is selected.
    static void run(AppModel &model, ImportQueue &files, std::stop_token stop);

    /// Writes the audio track of `video` to a new private "Quillon-<UUID>.m4a" file below the
    /// model's temporary folder; removes it again when the extraction fails. Worker thread.
    static QString extractAudioTrack(AppModel &model, const QString &video, std::stop_token stop);
    /// Removes the extracted audio of a video (never the media copy itself) with its folder.
    static void removeTemporaryAudio(const QString &audio, const QString &mediaCopy);

    /// True when the file's extension names a video type.
    static bool isMovie(const QString &path);
    /// The title of the file's document: its name without the extension (the whole name when
    /// nothing precedes the extension).
    static QString titleOf(const QString &path);

    /// Sets the status as the road working on `documentID` (AppModel::setRoadStatus); once the
    /// road has been cancelled, only its end, as `idle`. GUI thread.
    static void setStatusUnlessCancelled(AppModel &model, const std::stop_token &stop, const QUuid &documentID,
                                         const AppStatus &status);
    /// Ends a failed step: idle for a cancellation, else failed with the error's text; nothing when
    /// the road has been cancelled. Worker thread.
    static void reportFailure(AppModel &model, const std::stop_token &stop, const QUuid &documentID,
                              std::exception_ptr error, const QString &prefix = {});
    /// The user-facing text of an error ("An unexpected error occurred." when it has none).
    static QString messageOf(std::exception_ptr error);
    /// The text of a failed transcription step. A cancellation that reaches a road whose own stop
    /// was not requested means a layer below gave the work up: the user must not take the
    /// unfinished transcript for a complete one, so it reads "The transcription was interrupted.".
    static QString transcriptionFailureText(std::exception_ptr error);

private:
    /// Ends the file of a document the user deleted meanwhile without a word: the status it
    /// showed goes back to idle (unless the road has been cancelled). Worker thread.
    static void endIfDeleted(AppModel &model, const std::stop_token &roadStop, const QUuid &documentID);
    /// Ends a failed step of an import: failed with `transcriptionFailureText`, nothing when the
    /// road has been cancelled (whoever cancelled it set the status). Worker thread.
    static void reportTranscriptionFailure(AppModel &model, const std::stop_token &stop, const QUuid &documentID,
                                           std::exception_ptr error);
    /// Imports one file, ended early by `fileStop`; returns its document's id (null when none was
    /// made).
    static QUuid importFile(AppModel &model, ImportQueue &files, const QString &path, bool startsImport,
                            const std::stop_source &fileStop);
};

} // namespace quillon
