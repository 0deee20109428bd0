#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

class QSettings;

namespace voxtrel {
class PyannoteConfig;
class Voxtrel;
struct PyannoteDiarizationOptions;
} // namespace voxtrel

namespace quillon {

/// The application's one object for speaker detection: the two speaker settings, download and
/// deletion of the speaker models, and the labelling of transcript segments with a fresh
/// diarization engine per analysis.
///
/// Threads: observable fields change on the GUI thread only. `downloadModel` and
/// `identifySpeakers` block until their work ends, so callers run them on a worker thread; they
/// post their changes to the GUI thread. The settings a worker reads (on/off, expected count,
/// model path) sit behind one private lock held only to copy them.
class SpeakerDiarizationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(std::optional<int> expectedSpeakerCount READ expectedSpeakerCount WRITE setExpectedSpeakerCount NOTIFY
                   expectedSpeakerCountChanged)
    Q_PROPERTY(std::optional<QString> modelPath READ modelPath NOTIFY modelPathChanged)
    Q_PROPERTY(std::optional<double> downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(std::optional<double> analysisProgress READ analysisProgress NOTIFY analysisProgressChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)

public:
    static constexpr const char *repository = "ventrixinc/voxtrel-coreml";
    static constexpr const char *revision = "main";
    static constexpr const char *enabledKey = "speakerDiarization.enabled";
    static constexpr const char *expectedCountKey = "speakerDiarization.expectedCount";
    static constexpr const char *modelPathKey = "speakerDiarization.modelPath";

    /// Where the service keeps things; empty members mean the application's own.
    struct Environment {
        /// The application's data folder, inside which "SpeakerModels" lies.
        QString dataRoot;
        /// The model hub; by default the engine's.
        std::string endpoint;
        /// The settings store; by default the application's (not owned).
        QSettings *settings = nullptr;
    };

    explicit SpeakerDiarizationService(QObject *parent = nullptr) : SpeakerDiarizationService(Environment(), parent) {}
    explicit SpeakerDiarizationService(Environment environment, QObject *parent = nullptr);
    ~SpeakerDiarizationService() override;

    bool isEnabled() const;
    /// Stores the value, notifies when it changed, and always writes it to the settings.
    void setIsEnabled(bool value);
    std::optional<int> expectedSpeakerCount() const;
    /// None is automatic (stored as 0).
    void setExpectedSpeakerCount(std::optional<int> value);
    std::optional<QString> modelPath() const;
    std::optional<double> downloadProgress() const { return downloadProgress_; }
    std::optional<double> analysisProgress() const { return analysisProgress_; }
    std::optional<QString> lastError() const { return lastError_; }
    const QString &modelsDirectory() const { return modelsDirectory_; }
    /// The diarization engine of the analysis that runs, if any.
    std::shared_ptr<voxtrel::Voxtrel> activeVoxtrel() const;

    /// Downloads the speaker models, then records the folder and switches detection on (blocking:
    /// call on a worker thread); complete models the user placed in the speaker models folder are
    /// recorded instead, without the hub. Failures end in `lastError`; a second call while one
    /// downloads returns at once. Never throws.
    virtual void downloadModel(std::stop_token stop = {});
    /// Removes the models folder and forgets the model (GUI thread). Throws SpeakerDiarizationError
    /// (invalidModelFolder) when the folder is not strictly inside the data folder, and the file
    /// system's error when removal fails.
    virtual void deleteModel();
    /// Lets go of the running analysis's engine (GUI thread); it is unloaded once the analysis has
    /// stopped using it. The caller stops the analysis itself through its stop token.
    virtual void cancel();
    /// Returns `segments` in order with `speaker` set from a diarization of the audio file
    /// (blocking: call on a worker thread). Throws SpeakerDiarizationError, the engine's or the
    /// audio loader's error, or ventrix::CancellationError once `stop` is requested. The engine is
    /// unloaded on every way out.
    virtual QList<TranscriptSegment> identifySpeakers(const QString &audioPath, const QList<TranscriptSegment> &segments,
                                                      std::stop_token stop = {});

    /// The configuration that downloads the models below `modelsDirectory`.
    static voxtrel::PyannoteConfig downloadConfig(const QString &modelsDirectory, const std::string &endpoint);
    /// The configuration that loads the models of `modelPath`.
    static voxtrel::PyannoteConfig analysisConfig(const QString &modelPath, const std::string &endpoint);
    /// The options of every analysis.
    static voxtrel::PyannoteDiarizationOptions diarizationOptions(std::optional<int> expectedSpeakerCount);

    /// What a failed download says when the model hub offers no speaker models for this computer:
    /// where models converted elsewhere go instead.
    QString notOfferedMessage() const;

signals:
    void isEnabledChanged(bool isEnabled);
    void expectedSpeakerCountChanged();
    void modelPathChanged();
    void downloadProgressChanged();
    void analysisProgressChanged();
    void lastErrorChanged();
    void activeVoxtrelChanged();

protected:
    // The engine's operations, separate so that tests can stand in for the hub and the engine.
    /// Downloads the models and returns the local folder (none when the engine reports none).
    virtual std::optional<std::filesystem::path> downloadSpeakerModels(const voxtrel::PyannoteConfig &config,
                                                                      std::stop_token stop);
    /// A new engine that has loaded the models of the configuration's folder.
    virtual std::shared_ptr<voxtrel::Voxtrel> makeEngine(const voxtrel::PyannoteConfig &config, std::stop_token stop);
    /// The whole file as 16 kHz mono samples, all channels summed.
    virtual std::vector<float> loadAudio(const QString &audioPath);

private:
    struct Run;

    void setModelPath(std::optional<QString> value);
    void setDownloadProgress(std::optional<double> value);
    void setAnalysisProgress(std::optional<double> value);
    void setLastError(std::optional<QString> value);
    QSettings &settings() const;

    Environment environment_;
    std::unique_ptr<QSettings> ownedSettings_;
    QString dataRoot_;
    QString modelsDirectory_;
    std::optional<double> downloadProgress_;
    std::optional<double> analysisProgress_;
    std::optional<QString> lastError_;
    /// The token of the analysis whose progress is shown (GUI thread); 0 when none runs.
    quint64 currentAnalysis_ = 0;
    std::atomic<quint64> nextAnalysisToken_{0};

    mutable std::mutex lock_;
    bool isEnabled_ = true;
    std::optional<int> expectedSpeakerCount_;
    std::optional<QString> modelPath_;
    std::shared_ptr<Run> activeRun_;
    std::atomic<bool> downloading_{false};
};

} // namespace quillon
