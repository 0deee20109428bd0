#pragma once

#include "QuillonDesk/AI/LocalLanguageModelDescriptor.h"
#include "QuillonDesk/AI/LocalLanguageModelError.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

class QSettings;
class QTimer;

namespace quillon {

/// The application's handle on downloaded language models run by llama.cpp's `llama-cli`: the
/// catalogue and the user's choice, the folders of the runtime and the models, whether a model is
/// ready, its download (installing the runtime first when needed), text generation, deletion and
/// cancel.
///
/// Threads: the object and its observable properties belong to the GUI thread. The long
/// operations (`downloadModel`, `installRuntime`, `generate`, `runProcess`) block and are called
/// on a worker thread; they post their property changes to the GUI thread in order and never
/// wait for it. `cancel`, `cancelDownload` and the property setters are called on the GUI thread.
/// The disk queries (`isInstalled`, `findModelFile`, `findLlamaCLI`) and `selectedModel` are safe
/// on any thread.
///
/// Each run owns what it started: a download or a generation is stopped through its own stop
/// source, clears only its own state when it ends, and a second download does not begin until
/// the first one's run has ended completely.
class LocalLanguageModelService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> downloadingModelID READ downloadingModelID NOTIFY downloadingModelIDChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QMap<QString, QString> downloadErrors READ downloadErrors NOTIFY downloadErrorsChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString generationStage READ generationStage NOTIFY generationStageChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString selectedModelID READ selectedModelID WRITE setSelectedModelID NOTIFY selectedModelIDChanged)

  public:
    /// Where the service keeps its files and where it fetches the runtime from.
    struct Configuration {
        /// The application's data folder ("$XDG_DATA_HOME/Quillon"); the service works in its
        /// "LocalLanguageModels" folder.
        std::filesystem::path dataRoot;
        /// The REST API of the code host that publishes llama.cpp releases. Plain http is
        /// accepted only for loopback hosts, and only then may the addresses the release lists
        /// be plain http to this computer.
        QString releaseApiBase = QStringLiteral("https://api.github.com");
        /// The llama.cpp build to install: "ubuntu-x64" or "ubuntu-arm64"; empty on processors
        /// without a build, where downloads and generation fail with requiresAppleSilicon.
        QString runtimePlatform = hostRuntimePlatform();
        /// The settings store ("localAI.selectedModel", "localAI.runtimeRelease"); by default the
        /// application's (not owned).
        QSettings *settings = nullptr;
    };

    /// The release tag installed when the "localAI.runtimeRelease" setting names none (the
    /// setting is read when the service is made): a release whose CPU build understands every
    /// argument the downloads and generations pass.
    static constexpr const char *defaultRuntimeRelease = "b10760";

    explicit LocalLanguageModelService(Configuration configuration, QObject *parent = nullptr);
    ~LocalLanguageModelService() override;

    // Observable state (GUI thread).
    std::optional<QString> downloadingModelID() const { return downloadingModelID_; }
    double progress() const { return progress_; }
    QString stage() const { return stage_; }
    QMap<QString, QString> downloadErrors() const { return downloadErrors_; }
    bool isGenerating() const { return isGenerating_; }
    QString generationStage() const { return generationStage_; }
    std::optional<QString> lastError() const { return lastError_; }
    QString selectedModelID() const;
    /// Stores the choice and writes it to "localAI.selectedModel" on every call; observers hear
    /// of it only when it changed.
    void setSelectedModelID(const QString &id);

    /// The chosen catalogue entry: the one with `selectedModelID`, else the first recommended
    /// entry, else the first entry.
    LocalLanguageModelDescriptor selectedModel() const;
    /// One line about the selected model for the sheets and the settings.
    QString statusText() const;

    std::filesystem::path installDirectory() const { return installDirectory_; }
    std::filesystem::path runtimeDirectory() const { return runtimeDirectory_; }
    std::filesystem::path modelsDirectory() const { return modelsDirectory_; }
    /// The model's own folder below `modelsDirectory`.
    std::filesystem::path modelDirectory(const LocalLanguageModelDescriptor &model) const;
    /// "model.ready" in the model's folder, written after a completed download.
    std::filesystem::path modelReadyMarkerURL(const LocalLanguageModelDescriptor &model) const;

    /// True when the model's folder holds a regular GGUF file and the runtime holds `llama-cli`;
    /// asked of the disk on every call.
    bool isInstalled(const LocalLanguageModelDescriptor &model) const;
    /// The model file below `folder`: the regular ".gguf" file named `filename`, else the largest
    /// regular ".gguf" file; links are followed but must end inside `folder`.
    static std::optional<std::filesystem::path> findModelFile(const std::filesystem::path &folder,
                                                              const QString &filename);
    /// The runtime's `llama-cli`: a regular executable file (not a link to one) inside
    /// `runtimeDirectory`, once an installation has completed there.
    std::optional<std::filesystem::path> findLlamaCLI() const;

    /// Removes the model's folder (after cancelling its download when it runs) and its download
    /// error. Throws std::filesystem::filesystem_error when an existing folder cannot be removed.
    virtual void deleteModel(const LocalLanguageModelDescriptor &model);

    /// Stops every run of the service (the download and every generation) and clears
    /// `downloadingModelID` and `isGenerating`. The stopped operations report cancellation.
    virtual void cancel();
    /// Stops only the download; generations go on.
    void cancelDownload();
    /// Stops only the generations; a download goes on.
    void cancelGeneration();

    /// Downloads the model through `llama-cli` (installing the runtime first when it is
    /// missing), marks it ready and selects it. Blocks; never throws: every outcome is left in
    /// the observable state. Returns at once when a download is already under way.
    virtual void downloadModel(const LocalLanguageModelDescriptor &model, std::stop_token stop = {});
    /// `downloadModel` on a thread of the service's own, which `cancel` reaches and the
    /// service's destruction stops and joins. Call on the GUI thread.
    void startDownload(const LocalLanguageModelDescriptor &model);
    /// One pass of the download progress estimate (GUI thread).
    void pollDownloadProgress(const LocalLanguageModelDescriptor &model);

    /// Fetches the pinned llama.cpp release for this computer, checks it against the SHA-256
    /// digest and the size the release lists, unpacks it beside `runtimeDirectory` and puts it
    /// in place only when it holds `llama-cli`: a failure leaves the previous runtime as it was.
    /// Blocks; throws LocalLanguageModelError, platform::net::HttpError,
    /// ventrix::CancellationError or a file error.
    void installRuntime(std::stop_token stop = {});
    /// Whether the addresses a release description lists may be plain http to this computer:
    /// only when the configured release API is itself on this computer (a test setup), so that
    /// a description from the code host cannot make the application call local services.
    static bool followsPlainHttpToLoopback(const QString &releaseApiBase);
    /// The Linux CPU build among a release's asset names (in release order) for `platform`
    /// ("ubuntu-x64"), as a ".tar.gz" or ".zip" archive; nothing when there is none.
    static std::optional<QString> selectRuntimeAsset(const QStringList &assetNames, const QString &platform);

    /// Generates an answer to `prompt` with the selected model, `maxTokens` clamped to 64...4096.
    /// Blocks; returns the cleaned, non-empty answer. Throws LocalLanguageModelError,
    /// ventrix::CancellationError, or the platform's error when the program cannot start.
    virtual QString generate(const QString &prompt, int maxTokens, std::stop_token stop = {});
    /// The answer freed of a model run's residue (terminal colour sequences, thinking blocks,
    /// end markers, "Exiting..." lines), trimmed. Pure; safe on any thread.
    static QString cleanGeneratedText(const QString &text, const std::optional<QString> &startMarker = std::nullopt);

    /// Runs one program to its end with its output captured in temporary files in
    /// `installDirectory`, and returns what it wrote to standard output. A non-zero exit throws
    /// `failureCase` carrying the last 14 lines of its standard error; a stop requested on
    /// `stop` throws ventrix::CancellationError. `cacheFolder` becomes the child's LLAMA_CACHE.
    QString runProcess(const std::filesystem::path &executable, const QStringList &arguments,
                       const std::optional<std::filesystem::path> &cacheFolder,
                       LocalLanguageModelError::Code failureCase, std::stop_token stop = {});

    /// Removes what runs of a copy that ended without cleaning up left: their output and log files
    /// in `installDirectory` and the partial downloads below `modelsDirectory`. Only while no run
    /// of any copy can be under way: at start, with the data folder locked, before anything runs.
    void removeFilesOfEndedRuns();
    /// The name ending of a file `llama-cli` is still downloading.
    static constexpr const char *partialDownloadSuffix = ".downloadInProgress";

    /// Throws requiresAppleSilicon when no llama.cpp build exists for this processor. The
    /// summary and proofreading services ask it before they use a downloaded model.
    void requireSupportedProcessor() const;

    /// "ubuntu-x64" or "ubuntu-arm64" for the processor this program was built for; empty
    /// elsewhere.
    static QString hostRuntimePlatform();
    /// How texts name the computers a runtime build is for ("Linux on x86-64").
    static QString runtimePlatformDescription(const QString &platform);

  signals:
    void downloadingModelIDChanged();
    void progressChanged();
    void stageChanged();
    void downloadErrorsChanged();
    void isGeneratingChanged();
    void generationStageChanged();
    void lastErrorChanged();
    void selectedModelIDChanged();
    /// A model or the runtime appeared or disappeared on disk (after a download or a delete),
    /// so `isInstalled` and `statusText` may answer differently now.
    void installedModelsChanged();

  private:
    void setDownloadingModelID(std::optional<QString> id);
    void setProgress(double progress);
    void setStage(QString stage);
    void setDownloadErrors(QMap<QString, QString> errors);
    void setIsGenerating(bool generating);
    void setGenerationStage(QString stage);
    void setLastError(std::optional<QString> error);

    /// `llama-cli` below `runtime`, whether or not an installation completed there.
    static std::optional<std::filesystem::path> findLlamaCLIIn(const std::filesystem::path &runtime);
    /// The body of `downloadModel` once this call owns the download slot.
    void runDownload(const LocalLanguageModelDescriptor &model, std::stop_token stop);
    void startProgressPoll(const LocalLanguageModelDescriptor &model);
    void stopProgressPoll();
    QSettings &settings();
    /// A model id names exactly one folder below the models folder: not empty, no "/", not "."
    /// or "..".
    static bool isFolderName(const QString &id);
    /// Registers a generation's stop source; returns its key for `endGeneration`.
    quint64 beginGeneration(const std::stop_source &stop);
    void endGeneration(quint64 key);

    Configuration configuration_;
    std::unique_ptr<QSettings> ownedSettings_;
    QString runtimeRelease_;
    std::filesystem::path installDirectory_;
    std::filesystem::path runtimeDirectory_;
    std::filesystem::path modelsDirectory_;

    std::optional<QString> downloadingModelID_;
    double progress_ = 0;
    QString stage_;
    QMap<QString, QString> downloadErrors_;
    bool isGenerating_ = false;
    QString generationStage_;
    std::optional<QString> lastError_;
    QTimer *pollTimer_ = nullptr;
    std::optional<LocalLanguageModelDescriptor> polledModel_;

    /// Worker-side state: the selection as workers read it, and the stop sources of the runs.
    mutable std::mutex mutex_;
    QString selectedModelID_;
    bool downloadInFlight_ = false;
    std::optional<std::stop_source> downloadStop_;
    std::map<quint64, std::stop_source> generationStops_;
    quint64 nextGenerationID_ = 0;

    std::jthread downloadThread_;
};

} // namespace quillon
