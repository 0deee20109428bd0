#pragma once

#include <QMap>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <stop_token>

namespace quillon {

class AppModel;
struct TranscriptDocument;

/// A transcript's audio: reconnecting a document to a media file the user chooses, exporting the
/// original audio as M4A, and speaking the corrected text into an M4A file with one of the three
/// speech engines. Each asks for a file first and reports through the model's status.
class MediaRoad {
public:
    /// The engine-specific part of a speech export: writes the document's speech to the path.
    using SpeechExport = std::function<void(const TranscriptDocument &, const QString &destination, std::stop_token)>;

    struct SpeechPanel {
        QString title;
        QString message;
        QString nameSuffix;
        QString status;
        /// GUI thread: the sentence that refuses the export while the engine's service writes
        /// another file; empty (or no function) when it may start.
        std::function<QString()> runningExport;
    };

    static void reconnectMedia(AppModel &model, const QUuid &documentID);
    static void exportOriginalAudio(AppModel &model);
    /// The shared algorithm of the three speech exports. Worker thread.
    static bool exportSpeech(AppModel &model, const QUuid &documentID, const SpeechPanel &panel,
                             const SpeechExport &speak, std::stop_token stop);

    /// Makes a file just copied or moved into the library (a reconnect copy, a live recording) the
    /// document's media and removes the file the library kept for it until now; removes the new
    /// file instead when the document is gone. GUI thread. Whether the document took the file.
    static bool adoptCopy(AppModel &model, const QUuid &documentID, const QString &copy);

private:
    /// Ends an export road (worker thread): the status `owner` showed ends, with the failure's
    /// text when it failed. A cancellation is no failure.
    static void finishExport(AppModel &model, const QUuid &owner, std::exception_ptr failure);
};

} // namespace quillon
