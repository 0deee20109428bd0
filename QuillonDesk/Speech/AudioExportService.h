#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Speech/SpeechVoiceOption.h"
// Complete here: the default argument of the constructor destroys one wherever the default
// constructor is used (the meta-type system uses it).
#include "QuillonDesk/Speech/VoicePreviewOutput.h"
#include "platform/media/AudioComposition.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace platform::media {
class AssetExporter;
}
namespace platform::synth {
class SpeechSynthesisBackend;
class SpeechSynthesizer;
}

namespace quillon {

class SpeechUtteranceFileWriter;

/// The application's one service for writing audio files: the document's source audio as M4A,
/// the transcript spoken with the system voices, and the M4A assembly every speech engine ends with.
///
/// Threads: the observable fields live on the GUI thread. `exportOriginalAudio` and `exportSpeech`
/// block and are called by a road on its worker thread; they post their field changes to the GUI
/// thread in order (applied at once when called on the GUI thread itself). `cancel` and
/// `previewVoice` run on the GUI thread. The chunking and naming helpers are pure and run anywhere.
///
/// One export at a time: an export asked for while another runs is refused with a sentence that
/// says which one runs, so the fields, the writer and the exporter always belong to the one export
/// that runs (or, after it, to the last one that ran).
///
/// `lastError` is empty when there is none.
class AudioExportService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    /// Pause between two joined files, in seconds, and the time scale it is held at.
    static constexpr double pauseSeconds = 0.22;
    static constexpr int pauseTimescale = 44100;
    /// Maximum characters per system-voice request.
    static constexpr int maximumChunkCharacters = 900;

    /// The export the service runs now.
    enum class RunningExport { none, originalAudio, speech };

    /// Without a backend the system's speech synthesis is used; without an output, previews play
    /// on the default audio device; without a temporary folder, the system's holds the work folders.
    explicit AudioExportService(std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis = nullptr,
                                std::unique_ptr<VoicePreviewOutput> previewOutput = nullptr,
                                QString temporaryFolder = {}, QObject *parent = nullptr);
    ~AudioExportService() override;

    bool isExporting() const { return runningExport_ != RunningExport::none; }
    /// Which export runs, as the fields show it (GUI thread); changes only with `isExporting`.
    RunningExport runningExport() const { return runningExport_; }
    /// The sentence that refuses another export while one runs, naming the one that runs; empty
    /// when none runs. GUI thread.
    QString runningExportText() const;
    double progress() const { return progress_; }
    QString lastError() const { return lastError_; }

    // Chunking and file names; pure.

    /// The pieces of `text` of at most `maximum` characters (grapheme clusters), cut after the last
    /// sentence mark, else after the last white space, else hard, within each window.
    static QStringList splitSpeechText(const QString &text, int maximum);
    /// The distinct speaker labels in order of first appearance; "Narrator" alone for no segments.
    static QStringList speakerNames(const std::vector<TranscriptSegment> &segments);
    /// The title with the ten characters file systems or shells treat specially replaced by "-",
    /// trimmed ("Transcript" when empty), followed by `suffix`.
    static QString sanitizedFileName(const QString &title, const QString &suffix);

    // M4A export and assembly.

    /// Writes the audio of `source` (an audio or video file; its best audio stream) to
    /// `destination` as M4A. Throws AudioExportError (`exportRunning` while another export runs),
    /// ventrix::CancellationError (after `cancel` or a stop of `stop`) or a file error.
    virtual void exportOriginalAudio(const QString &source, const QString &destination, std::stop_token stop = {});

    /// Stops the preview and whatever export of this service runs: a chunk being synthesized, the
    /// join and the M4A export all end with a cancellation. Sets `isExporting` to false at once, and
    /// the service takes a new export at once, while the cancelled one unwinds.
    virtual void cancel();
    /// Cuts off a running voice preview and any of its audio still on the way; exports run on.
    virtual void stopPreview();

    /// The files laid end to end with `pauseSeconds` between them. Throws
    /// AudioExportError::synthesisFailed for a file without audio, MediaError when a file cannot be
    /// read, CancellationError when `stop` is requested between two files.
    static platform::media::AudioComposition combineAudioFiles(const std::vector<std::filesystem::path> &files,
                                                                int pauseTimescale = AudioExportService::pauseTimescale,
                                                                std::stop_token stop = {});

    /// Writes `composition` to `destination` as M4A, replacing an existing file only on success.
    /// `onExporter` receives the exporter before it starts (for the caller's own cancel). Throws
    /// AudioExportError::exportFailed (with "unknown export error" when the exporter gives no
    /// reason) or CancellationError.
    static void exportM4A(const platform::media::AudioComposition &composition, const std::filesystem::path &destination,
                          std::stop_token stop,
                          const std::function<void(std::shared_ptr<platform::media::AssetExporter>)> &onExporter = {});

    // System voices.

    /// Every installed system voice, those of the language of `localeIdentifier` first, then by
    /// quality (best first), then by name.
    std::vector<SpeechVoiceOption> voiceOptions(const QString &localeIdentifier) const;
    /// A voice for every speaker of the document: the voices of its language in turn.
    QMap<QString, QString> defaultVoiceAssignments(const TranscriptDocument &document) const;
    /// Speaks `text` with the voice at once, cutting off a running preview; returns immediately.
    virtual void previewVoice(const QString &voiceID, const QString &text);
    /// Speaks the transcript with the voice of each speaker (`voices`: speaker label → voice id)
    /// at `rate` (0…1) and writes it to `destination` as M4A. Blocks; see the class comment.
    /// Refused with AudioExportError `exportRunning` while another export runs.
    virtual void exportSpeech(const TranscriptDocument &document, const QMap<QString, QString> &voices,
                              const QString &destination, float rate, std::stop_token stop = {});

protected:
    /// Writes `composition`, the original audio, to `destination` as M4A (`exportM4A`), on the
    /// export's own thread once the export holds the service. Tests wrap it to hold an export in
    /// the middle.
    virtual void writeOriginalAudio(const platform::media::AudioComposition &composition,
                                    const std::filesystem::path &destination, std::stop_token stop,
                                    const std::function<void(std::shared_ptr<platform::media::AssetExporter>)> &onExporter);

signals:
    void isExportingChanged(bool isExporting);
    void progressChanged(double progress);
    void lastErrorChanged(const QString &lastError);

private:
    /// The export that holds the service, with what `cancel` must reach.
    struct ActiveExport {
        quint64 id = 0;
        RunningExport kind = RunningExport::none;
        std::stop_source stop;
        std::shared_ptr<SpeechUtteranceFileWriter> writer;
        std::shared_ptr<platform::media::AssetExporter> exporter;
    };
    /// A started export: its number and the stop that `cancel` requests for it.
    struct Claim {
        quint64 id = 0;
        std::stop_token stop;
    };

    void setRunningExport(RunningExport value);
    void setProgress(double value);
    void setLastError(const QString &value);
    /// Runs `change` on the GUI thread: at once when already there, else queued in order.
    void onGui(std::function<void(AudioExportService &)> change);
    /// Runs `change` on the GUI thread only while the fields still show export `id`: an export
    /// that was cancelled and is still unwinding never writes over the one started after it.
    void onGuiFor(quint64 id, std::function<void(AudioExportService &)> change);

    /// Takes the service for one export of `kind` and sets the fields of a started export
    /// (exporting, progress 0, no error); throws AudioExportError `exportRunning`, naming the
    /// export that holds the service, when one does.
    Claim beginExport(RunningExport kind);
    /// Lets go of the service when export `id` still holds it, and ends its fields: progress 1
    /// after a success, the error after a failure.
    void endExport(quint64 id, std::exception_ptr failure);
    /// Hands `cancel` the running export's writer or exporter; an export that was cancelled
    /// meanwhile keeps it to itself (its stop is requested, so its next check ends it).
    void setActiveWriter(quint64 id, std::shared_ptr<SpeechUtteranceFileWriter> writer);
    void setActiveExporter(quint64 id, std::shared_ptr<platform::media::AssetExporter> exporter);

    std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis_;
    std::unique_ptr<VoicePreviewOutput> previewOutput_;
    std::shared_ptr<platform::synth::SpeechSynthesizer> previewSynthesizer_;
    QString temporaryFolder_;
    quint64 previewGeneration_ = 0;

    // GUI thread.
    RunningExport runningExport_ = RunningExport::none;
    double progress_ = 0;
    QString lastError_;
    /// The export whose progress and error the fields show.
    quint64 shownExport_ = 0;

    // Reached from the workers and from `cancel` on the GUI thread.
    std::mutex activeMutex_;
    std::optional<ActiveExport> active_;
    quint64 lastExportID_ = 0;
};

} // namespace quillon
