#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Speech/SpeechEngineEnvironment.h"
#include "platform/media/AudioComposition.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <stop_token>
#include <vector>

namespace platform::media {
class AssetExporter;
}

namespace quillon {

class NeuralProcessRunner;
class SpeechWorkFolder;

/// What the two neural speech engines share: their folder, the readiness test, the installation
/// (uv, a Python 3.11 environment, the engine package, the model), the child-process runs with
/// their log, cancel and removal, and the end of every synthesis (joining the chunk files into an
/// M4A file). `KokoroSpeechService` and `NeuralSpeechService` add their own synthesis.
///
/// Threads: the observable fields live on the GUI thread. `install` and the exports block and are
/// called by a road on its worker thread; they post their field changes to the GUI thread in order
/// (applied at once when called on the GUI thread). `cancel` and `removeInstallation` run on the GUI
/// thread; `cancel` stops a running installation or export at once (the child is terminated, a
/// transfer aborted, the M4A export cancelled) and the stopped operation ends as cancelled.
///
/// `lastError` is empty when there is none.
class SpeechEngineService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY isInstallingChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    ~SpeechEngineService() override;

    bool isInstalling() const { return isInstalling_; }
    bool isGenerating() const { return isGenerating_; }
    double progress() const { return progress_; }
    QString stage() const { return stage_; }
    QString lastError() const { return lastError_; }

    QString installDirectory() const { return installDirectory_; }
    QString binDirectory() const;
    QString environmentDirectory() const;
    QString modelCacheDirectory() const;
    QString helperPath() const;
    QString readyMarkerPath() const;
    QString logPath() const;
    /// The environment's interpreter ("environment/bin/python").
    QString pythonPath() const;
    const SpeechEngineEnvironment &environment() const { return environment_; }

    /// True when the ready marker, the environment's interpreter (executable) and the engine
    /// script are all on disk. Read afresh at every call.
    virtual bool isInstalled() const;

    /// Installs uv (when missing), the Python environment, the engine package and the model, and
    /// reports through `stage`, `progress` and `lastError`. Returns at once while another
    /// installation of this service runs. Blocks; never throws.
    virtual void install(std::stop_token stop = {});
    /// Stops the running installation or export (see the class comment) and clears
    /// `isInstalling` and `isGenerating`; `stage`, `progress` and `lastError` stay.
    virtual void cancel();
    /// Cancels, then deletes the engine folder with everything in it and resets `progress`,
    /// `stage` and `lastError`. Throws std::filesystem::filesystem_error when the deletion fails.
    virtual void removeInstallation();

    /// The runner of the child process in progress (or of the last one, until the operation that
    /// started it ends); null when none.
    std::shared_ptr<NeuralProcessRunner> activeRunner() const;

    /// The child's environment: an allow-list of this process's variables (locale, proxies,
    /// certificates, temporary folder) plus the engine's own, which win.
    std::map<std::string, std::string> childEnvironment() const;

    /// The text of a failed run: the last 12 non-empty lines of the log ("unknown error" when it
    /// has none), decoded as UTF-8 with bad bytes replaced.
    static QString logTail(const QString &logPath);

    /// Lines of the log a failed run reports.
    static constexpr int failureLogLines = 12;
    /// The time scale the pause between two joined chunk files is held at.
    static constexpr int pauseTimescale = 24000;

    /// What differs between the engines.
    struct Profile {
        QString folderName;        ///< "KokoroSpeech" or "NeuralSpeech"
        QString scriptFileName;    ///< "quillon_kokoro_sv.py" or "quillon_chatterbox.py"
        QString readyMarkerName;   ///< "kokoro-sv-0.1.0.ready" or "chatterbox-v3.ready"
        std::map<std::string, std::string> extraVariables; ///< beyond the shared engine variables
        QString startStage;        ///< installation stages and their progress values
        QString environmentStage;
        double environmentProgress = 0;
        QString packageStage;      ///< empty: the package step keeps the environment's stage
        double packageProgress = 0;
        QString modelStage;
        QString readyStage;
        bool checkUvAfterUnpack = false;
        QString workFolderPrefix;  ///< "Quillon-kokoro-speech-" or "Quillon-neural-speech-"
        QString generationStartStage;
        QString generationRunStage;
    };

    /// The error a failed run becomes, made from the tail of its log.
    using FailureMaker = std::function<std::exception_ptr(const QString &logTail)>;
    /// The installation steps, whose failures each engine words its own way.
    enum class InstallStep { environment, package, unpack, model, download };

signals:
    void isInstallingChanged(bool isInstalling);
    void isGeneratingChanged(bool isGenerating);
    void progressChanged(double progress);
    void stageChanged(const QString &stage);
    void lastErrorChanged(const QString &lastError);

protected:
    SpeechEngineService(Profile profile, SpeechEngineEnvironment environment, QObject *parent);

    /// The package requirement given to `uv pip install`.
    virtual QString packageRequirement() const = 0;
    /// The text of the script written to `helperPath()`.
    virtual QString script() const = 0;
    virtual std::exception_ptr notInstalledError() const = 0;
    virtual QString unsupportedProcessorText() const = 0;
    /// The error of a failed installation step (a run's log tail, or the download's reason).
    virtual std::exception_ptr installFailure(InstallStep step, const QString &detail) const = 0;

    /// Writes the engine script to `helperPath()` atomically. Throws std::runtime_error.
    void writeScript() const;
    /// Replaces `path` with `bytes` atomically. Throws std::runtime_error.
    static void writeAtomically(const QString &path, const QByteArray &bytes);
    /// Runs one child to its end, its output in the log (replaced first). Returns when it exited
    /// with 0; throws the error `failure` makes from the log tail for any other status, the launch
    /// error when it could not start, or CancellationError when `stop` was requested.
    void runProcess(const QString &executable, const QStringList &arguments, const FailureMaker &failure,
                    std::stop_token stop);

    /// The stop that `cancel` requests for the operations running now.
    std::stop_token cancelToken();

    /// One synthesis from its start to its end: sets the starting fields, runs `work` in a new
    /// work folder (removed afterwards) and ends generating, recording a failure in `lastError`.
    void generate(const std::function<void(const SpeechWorkFolder &, std::stop_token)> &work, std::stop_token stop);
    /// The steps every synthesis ends with: runs the script on the manifest, checks that each
    /// output exists, joins them with pauses and exports them to `destination` as M4A.
    void speakManifest(const std::filesystem::path &manifest, const std::vector<std::filesystem::path> &outputs,
                       const QString &destination, const FailureMaker &runFailure, const std::exception_ptr &missingOutput,
                       std::stop_token stop);

    void setIsInstalling(bool value);
    void setIsGenerating(bool value);
    void setProgress(double value);
    void setStage(const QString &value);
    void setLastError(const QString &value);
    /// Runs `change` on the GUI thread: at once when already there, else queued in order.
    void onGui(std::function<void(SpeechEngineService &)> change);
    /// Sets `stage` and `progress` together.
    void report(const QString &stage, double progress);

    const Profile &profile() const { return profile_; }

private:
    void runInstallation(std::stop_token stop);
    /// Whether a bootstrap of uv completed in the bin folder, leaving `uv` itself a program file.
    bool hasUV() const;
    /// Fetches the pinned uv for this processor, checks it against its published SHA-256 and
    /// unpacks it beside the bin folder; only a checked, complete set of programs goes into it.
    void downloadUV(std::stop_token stop);
    void setActiveRunner(std::shared_ptr<NeuralProcessRunner> runner);
    void setActiveExporter(std::shared_ptr<platform::media::AssetExporter> exporter);

    const Profile profile_;
    const SpeechEngineEnvironment environment_;
    const QString installDirectory_;

    bool isInstalling_ = false;
    bool isGenerating_ = false;
    double progress_ = 0;
    QString stage_;
    QString lastError_;

    std::atomic<bool> installationRunning_{false};
    mutable std::mutex activeMutex_;
    std::stop_source operationStop_;
    std::shared_ptr<NeuralProcessRunner> activeRunner_;
    std::shared_ptr<platform::media::AssetExporter> activeExporter_;
};

} // namespace quillon
