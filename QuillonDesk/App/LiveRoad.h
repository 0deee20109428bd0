#pragma once

#include "QuillonDesk/Services/SpeechService.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace quillon {

class AppModel;

/// The road from the microphone to a stored transcript: a live document with the system
/// recognizer's preview text while recording; on stop the recording moves into the media folder
/// and the transcript is finalized (again with Whisper when the document was started with an
/// installed Whisper model, else the preview is kept, or the file is recognized when there is no
/// preview), followed by speakers. A recording is never lost: when it cannot go into the media
/// folder it goes to "Recoverable Live Recordings", and a cancel keeps it. When neither folder has
/// room, it stays where it was recorded (outside the data folder) with its document pointing at it,
/// the user is told where, and quitting and the next start move it in once there is room.
///
/// `start` and `stop` are called on the GUI thread and return at once; the waits run on roads
/// that the model tracks (so cancelAllWork stops them and quitting joins them).
class LiveRoad {
public:
    static void start(AppModel &model);
    static void stop(AppModel &model);
    /// Ends the transcription that follows Stop when it works on `documentID` (its document is
    /// being deleted); the road then ends as idle. GUI thread.
    static void endFinalizationOf(AppModel &model, const QUuid &documentID);

    /// Moves the recording to "Media/Live-<document id>.<extension, else caf>" and points the
    /// document at it, or removes it there when the document was deleted meanwhile. Worker
    /// thread; throws on failure.
    static QString moveRecordingIntoLibrary(AppModel &model, const QString &recording, const QUuid &documentID);
    /// Moves the recording to "Recoverable Live Recordings/Live-<document id>.caf" and points the
    /// document at it; none when the move fails, or when the document was deleted meanwhile (the
    /// moved file is removed then). Worker thread.
    static std::optional<QString> moveToRecoverableRecordings(AppModel &model, const QString &recording,
                                                              const QUuid &documentID);
    /// Produces the live document's final segments from the stored recording. Worker thread;
    /// throws the services' errors.
    static void finalizeLiveTranscript(AppModel &model, const QUuid &documentID, const QString &audio,
                                       std::stop_token stop);
    /// Stops capture for a cancel and keeps the recording as the live document's media (deleting
    /// it only when the document itself is gone). GUI thread.
    static void stopAndKeepRecording(AppModel &model);
    /// Ends a live session that still records when the application quits, the way a cancel keeps
    /// it: the capture stops and the recording becomes the live document's media (in "Recoverable
    /// Live Recordings" when that move fails), at once and without transcribing. GUI thread.
    static void endForQuit(AppModel &model);
    /// At quit, before the roads' files are handed over: moves every recording that a stop or a
    /// cancel left outside the data folder into "Media", else "Recoverable Live Recordings", and
    /// sets the model's `unsavedRecordings` to those that fit neither. GUI thread.
    static void keepRecordingsLeftOutsideAtQuit(AppModel &model);
    /// At start: moves every recording left outside the data folder (by a quit that could not
    /// move it) into "Recoverable Live Recordings", on a road; one that still does not fit stays
    /// where it is. GUI thread, returns at once.
    static void recoverRecordingsLeftOutside(AppModel &model);

private:
    /// Keeps a recording that a cancel ended as the document's media, or removes it when the
    /// document is gone. Worker thread.
    static void keepRecording(AppModel &model, const QUuid &documentID, const QString &recording);
    /// Keeps, at quit and at once, a recording that a road held or moved: as the document's media
    /// (as `keepInDataFolder` does; one that fits nowhere joins the model's `unsavedRecordings`),
    /// or removed when the document is gone. GUI thread.
    static void keepAtQuit(AppModel &model, const QUuid &documentID, const QString &recording);
    /// Moves the recording into "Media", else into "Recoverable Live Recordings", and points the
    /// document at it there; when neither takes it, points the document at it where it lies. Why
    /// the move into "Media" failed in that case; none once the recording is in the data folder
    /// or removed with its deleted document. Throws ventrix::CancellationError when quitting
    /// refuses a step. Any thread.
    static std::optional<QString> keepInDataFolder(AppModel &model, const QUuid &documentID,
                                                   const QString &recording);
    /// Moves the recording into the media folder and finalizes the transcript; a recording whose
    /// file was cut short keeps the preview and ends with a failure that says so. Worker thread.
    static void finish(AppModel &model, const QUuid &documentID, const SpeechService::LiveRecording &recorded,
                       std::stop_token stop);
};

} // namespace quillon
