#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"
#include "QuillonDesk/Model/WhisperModelDescriptor.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

class QSettings;

namespace ventrix {
class Progress;
}

namespace murmelo {
class Murmelo;
class MurmeloConfig;
struct DecodingOptions;
struct TranscriptionSegment;
} // namespace murmelo

namespace quillon {

class SpeakerDiarizationService;

/// The application's one object for the Whisper engine: the model catalogue, discovery, download
/// and deletion of models, the registry of installed models in the settings, the selected model,
/// and transcription with a fresh engine per call.
///
/// Threads: observable fields change on the GUI thread only. `refreshAvailableModels`,
/// `downloadModel` and `transcribe` block until their work ends, so callers run them on a worker
/// thread; they post their changes to the GUI thread and call their handlers there. The registry
/// and the selection, which a worker reads, sit behind one private lock held only to copy them.
class WhisperService : public QObject {
    Q_OBJECT
    Q_PROPERTY(ModelPaths installedModels READ installedModels NOTIFY installedModelsChanged)
    Q_PROPERTY(ModelFractions downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(ModelMessages downloadErrors READ downloadErrors NOTIFY downloadErrorsChanged)
    Q_PROPERTY(bool isDiscoveringModels READ isDiscoveringModels NOTIFY isDiscoveringModelsChanged)
    Q_PROPERTY(QSet<QString> availableModelIDs READ availableModelIDs NOTIFY availableModelIDsChanged)
    Q_PROPERTY(QString selectedModelID READ selectedModelID WRITE setSelectedModelID NOTIFY selectedModelIDChanged)

public:
    using ModelPaths = QMap<QString, QString>;
    using ModelFractions = QMap<QString, double>;
    using ModelMessages = QMap<QString, QString>;
    using StageHandler = std::function<void(const QString &stage)>;
    using UpdateHandler = std::function<void(const QList<TranscriptSegment> &segments, double duration, const QString &language)>;

    static constexpr const char *repository = "ventrixinc/murmelo-coreml";
    static constexpr const char *selectedModelKey = "whisper.selectedModel";
    static constexpr const char *installedModelsKey = "whisper.installedModels";
    static constexpr const char *defaultModelID = "large-v3-v20240930_626MB";

    /// Where the service keeps things; empty members mean the application's own.
    struct Environment {
        /// The "WhisperModels" folder; by default inside the application's data folder.
        QString modelsDirectory;
        /// The model hub; by default the engine's.
        std::string endpoint;
        /// The settings store; by default the application's (not owned).
        QSettings *settings = nullptr;
    };

    explicit WhisperService(QObject *parent = nullptr) : WhisperService(Environment(), parent) {}
    explicit WhisperService(Environment environment, QObject *parent = nullptr);
    ~WhisperService() override;

    /// The eight models the application knows, in display order.
    static const QList<WhisperModelDescriptor> &modelCatalog();

    ModelPaths installedModels() const;
    ModelFractions downloadProgress() const { return downloadProgress_; }
    ModelMessages downloadErrors() const { return downloadErrors_; }
    bool isDiscoveringModels() const { return isDiscoveringModels_; }
    QSet<QString> availableModelIDs() const { return availableModelIDs_; }
    QString selectedModelID() const;
    /// Stores the id (any string), notifies when it changed, and always writes it to the settings.
    void setSelectedModelID(const QString &id);
    const QString &modelsDirectory() const { return modelsDirectory_; }
    /// The catalogue entries whose ids are offered, in catalogue order.
    QList<WhisperModelDescriptor> availableModels() const;
    /// The engine of the transcription that runs, if any.
    std::shared_ptr<murmelo::Murmelo> activePipeline() const;

    // ---- Model library (blocking: call on a worker thread) ---------------------------------------

    /// Asks the model repository which models suit this computer and offers the catalogue entries
    /// among them (all stay offered when none match or the question fails). Never throws.
    virtual void refreshAvailableModels(std::stop_token stop = {});
    /// Downloads the model, then registers and selects it; a complete model folder the user placed
    /// at "<modelsDirectory>/<id>" is registered instead, without the hub. Failures end in
    /// `downloadErrors`; a second call for a model that is downloading returns at once. Never throws.
    virtual void downloadModel(const WhisperModelDescriptor &model, std::stop_token stop = {});
    /// Removes the model's folder and its registry entry (GUI thread). Throws WhisperServiceError
    /// (invalidModelFolder) when the registered folder is not strictly inside the models folder,
    /// and the file system's error when removal fails.
    virtual void deleteModel(const WhisperModelDescriptor &model);

    // ---- Transcription -----------------------------------------------------------------------------

    /// Transcribes the audio or video file with the installed model `modelID` (blocking: call on a
    /// worker thread). The caller names the model it chose and records, so that a selection changed
    /// meanwhile never makes a transcript claim another model than the one that made it. Handlers run on the GUI thread: `onUpdate` with the kept segments, the duration and
    /// the language; with an enabled speaker service, `onStage` ("Identifying speakers…") and a
    /// second `onUpdate` with labelled segments. Throws WhisperServiceError, the engine's or the
    /// speaker service's error, or ventrix::CancellationError once `stop` is requested. The engine
    /// is unloaded on every way out, after the transcription has stopped using it.
    virtual void transcribe(const QString &audioPath, const QString &modelID, const std::optional<QString> &languageCode,
                            SpeakerDiarizationService *speakerService, StageHandler onStage, UpdateHandler onUpdate,
                            std::stop_token stop = {});
    /// Lets go of the running engine (GUI thread). The engine is unloaded as soon as its
    /// transcription has stopped, never under it; the caller stops the transcription itself through
    /// its stop token.
    virtual void cancel();

    // ---- Plain functions ---------------------------------------------------------------------------

    /// One engine segment as a transcript segment, or none when it fails the quality filter.
    static std::optional<TranscriptSegment> makeSegment(const murmelo::TranscriptionSegment &segment);
    /// Removes "<|…|>" tokens, folds whitespace runs to one blank and trims.
    static QString cleanText(const QString &text);
    /// The decoding options of every transcription for the given language (none: detect it).
    static murmelo::DecodingOptions decodingOptions(const std::optional<QString> &languageCode);
    /// The engine configuration that loads the model in `modelFolder`.
    static murmelo::MurmeloConfig engineConfig(const std::string &modelFolder, const std::filesystem::path &modelsDirectory);

    /// What a failed download says when the model hub offers no such model for this computer: where
    /// a model converted elsewhere goes instead.
    QString notOfferedMessage(const WhisperModelDescriptor &model) const;

signals:
    void installedModelsChanged();
    void downloadProgressChanged();
    void downloadErrorsChanged();
    void isDiscoveringModelsChanged(bool isDiscoveringModels);
    void availableModelIDsChanged();
    void selectedModelIDChanged(const QString &selectedModelID);
    void activePipelineChanged();

protected:
    // The engine's static operations and construction, separate so that tests can stand in for
    // the model hub and the engine.
    virtual std::vector<std::string> fetchAvailableModelNames();
    virtual std::filesystem::path downloadModelFolder(const std::string &variant,
                                                      const std::function<void(double fraction)> &progress,
                                                      std::stop_token stop);
    virtual std::shared_ptr<murmelo::Murmelo> makeEngine(const murmelo::MurmeloConfig &config);

private:
    struct Run;

    void setInstalledModels(ModelPaths value);
    void setDownloadProgress(ModelFractions value);
    void setDownloadErrors(ModelMessages value);
    void setIsDiscoveringModels(bool value);
    void setAvailableModelIDs(QSet<QString> value);
    void setActivePipeline(std::shared_ptr<Run> run);
    void saveInstalledModels();
    ModelPaths loadInstalledModels() const;
    QSettings &settings() const;

    Environment environment_;
    std::unique_ptr<QSettings> ownedSettings_;
    QString modelsDirectory_;
    ModelFractions downloadProgress_;
    ModelMessages downloadErrors_;
    bool isDiscoveringModels_ = false;
    QSet<QString> availableModelIDs_;
    /// Download tokens by model id, on the GUI thread: a progress report whose token is no longer
    /// the model's current one arrived after its download ended and is dropped.
    std::map<QString, quint64> downloadTokens_;

    mutable std::mutex lock_;
    ModelPaths installedModels_;
    QString selectedModelID_;
    std::shared_ptr<Run> activeRun_;
    std::set<QString> runningDownloads_;
    quint64 nextDownloadToken_ = 0;
    std::atomic<bool> discovering_{false};
};

} // namespace quillon
