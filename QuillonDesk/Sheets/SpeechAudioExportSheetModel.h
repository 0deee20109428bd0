#pragma once

#include "QuillonDesk/Sheets/EngineInstallState.h"
#include "QuillonDesk/Speech/SavedVoiceSample.h"
#include "QuillonDesk/Speech/SpeechSynthesisEngine.h"
#include "QuillonDesk/Speech/SpeechVoiceOption.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillon {

class AppModel;
class RoadTask;
class SpeechEngineService;

/// What the speech export sheet shows and does: the engine choice (system voices, Kokoro Swedish,
/// Chatterbox), a voice or voice sample per speaker, the rate or speed, the spoken language, the
/// engines' install blocks, and the export through the application model, which asks for the file
/// and runs the engine. The sheet never synthesizes anything itself and persists nothing itself:
/// the voice sample library remembers the samples of named speakers.
///
/// GUI thread only; the export and the installations run on roads of the application model. An
/// installation is not tied to the sheet: closing the sheet stops its export, never an
/// installation (one may have been started from the settings window).
class SpeechAudioExportSheetModel : public QObject {
    Q_OBJECT
public:
    /// The note under the Chatterbox language picker.
    enum class LanguageNote { swedishWarning, englishRecommended, experimental };

    static constexpr float minimumSpeechRate = 0.35f;
    static constexpr float maximumSpeechRate = 0.62f;
    static constexpr double minimumKokoroSpeed = 0.75;
    static constexpr double maximumKokoroSpeed = 1.25;

    /// `dismiss` closes the sheet; by default it clears the model's presentation flag.
    SpeechAudioExportSheetModel(AppModel &model, const QUuid &documentID, std::function<void()> dismiss = {},
                                QObject *parent = nullptr);
    ~SpeechAudioExportSheetModel() override;

    const QUuid &documentID() const { return documentID_; }

    // State.
    SpeechSynthesisEngine selectedEngine() const { return selectedEngine_; }
    void setSelectedEngine(SpeechSynthesisEngine engine);
    const QMap<QString, QString> &voiceIDsBySpeaker() const { return voiceIDsBySpeaker_; }
    const QMap<QString, QString> &kokoroVoiceIDsBySpeaker() const { return kokoroVoiceIDsBySpeaker_; }
    const QMap<QString, QUuid> &chatterboxSampleIDsBySpeaker() const { return chatterboxSampleIDsBySpeaker_; }
    const QString &neuralLanguageCode() const { return neuralLanguageCode_; }
    void setNeuralLanguageCode(const QString &code);
    float speechRate() const { return speechRate_; }
    /// Clamped to 0.35…0.62.
    void setSpeechRate(float rate);
    double kokoroSpeed() const { return kokoroSpeed_; }
    /// Clamped to 0.75…1.25.
    void setKokoroSpeed(double speed);

    // The per-speaker pickers. Reading never stores a fallback.
    /// The stored voice, else the first voice option's, else empty.
    QString appleVoice(const QString &speaker) const;
    void setAppleVoice(const QString &speaker, const QString &voiceID);
    /// The stored voice, else "Stina".
    QString kokoroVoice(const QString &speaker) const;
    void setKokoroVoice(const QString &speaker, const QString &voiceID);
    /// The stored sample; none means the default neural voice.
    std::optional<QUuid> chatterboxSample(const QString &speaker) const;
    /// Stores or clears the speaker's sample; a named speaker's choice is also remembered by the library.
    void setChatterboxSample(const QString &speaker, const std::optional<QUuid> &sampleID);

    // Derived values.
    /// The transcript's speaker labels in order of first appearance; "Narrator" alone without any.
    QStringList speakerLabels() const;
    /// Every installed system voice, those of the transcript's language (else the user's) first.
    std::vector<SpeechVoiceOption> voiceOptions() const;
    QList<SavedVoiceSample> savedSamples() const;
    /// The export this sheet started runs in its service (an installation, or an export started
    /// elsewhere, does not count).
    bool isBusy() const;
    /// Why "Create M4A…" waits: the sentence naming the export that the selected engine's service
    /// writes for someone else (the system voices share their service with "Original Audio as
    /// M4A…"); empty when the engine is free.
    QString runningExportText() const;
    /// The selected engine's progress, 0 to 1, and its text.
    double progressValue() const;
    QString progressText() const;
    /// The selected engine can export: it has a voice (system) or is installed (neural).
    bool canExport() const;
    bool isExportEnabled() const { return canExport() && !isBusy() && runningExportText().isEmpty(); }
    EngineInstallState installState(SpeechSynthesisEngine engine) const;

    // Texts of one engine.
    static QString subtitle(SpeechSynthesisEngine engine);
    static QString footerText(SpeechSynthesisEngine engine);
    /// The two lines of the engine's row in the "Export with" picker.
    static QString engineTitle(SpeechSynthesisEngine engine);
    static QString engineDetail(SpeechSynthesisEngine engine);

    // Chatterbox languages and samples.
    /// "en", "sv", "de", then the other Chatterbox languages by English name.
    static QStringList chatterboxLanguageCodes();
    static LanguageNote languageNote(const QString &code);
    /// A person's name rather than a generic label: trimmed and lower-cased, it neither begins
    /// with "speaker" nor is "narrator".
    static bool isNamedSpeaker(const QString &speaker);
    /// The name proposed for a sample saved for `speaker` from `clipPath`: the clip's name without
    /// its extension for labels beginning with "Speaker", the label itself otherwise.
    static QString suggestedSampleName(const QString &speaker, const QString &clipPath);
    /// Copies the clip into the library under `name`, and gives it to the speaker (remembered for a
    /// named speaker). Throws the library's error; nothing changes then.
    void importVoiceSample(const QString &speaker, const QString &clipPath, const QString &name);

    // Operations.
    /// The sheet came on screen: voices per speaker, remembered samples and the spoken language.
    void prepareOnAppear();
    /// "Create M4A…": starts the export with the current choices; the sheet closes once the file
    /// was written.
    void startExport();
    /// "Cancel" and the sheet's disappearance: stops the export this sheet started, and nothing else.
    void cancelExport();
    void switchToAppleVoice() { setSelectedEngine(SpeechSynthesisEngine::apple); }
    /// Speaks "This is the voice for <speaker>." with the speaker's system voice.
    void previewVoice(const QString &speaker);
    /// Starts the engine's installation; it runs on whether or not the sheet stays open.
    void install(SpeechSynthesisEngine engine);
    void close();
    void disappear();

signals:
    /// Anything the sheet shows may have changed.
    void changed();

private:
    const SpeechEngineService &engineService(SpeechSynthesisEngine engine) const;
    /// The engine's service is writing an export now.
    bool isSpeaking(SpeechSynthesisEngine engine) const;

    AppModel &model_;
    const QUuid documentID_;
    std::function<void()> dismiss_;

    SpeechSynthesisEngine selectedEngine_ = SpeechSynthesisEngine::apple;
    QMap<QString, QString> voiceIDsBySpeaker_;
    QMap<QString, QString> kokoroVoiceIDsBySpeaker_;
    QMap<QString, QUuid> chatterboxSampleIDsBySpeaker_;
    QString neuralLanguageCode_ = QStringLiteral("sv");
    float speechRate_;
    double kokoroSpeed_ = 1.0;
    std::shared_ptr<RoadTask> exportTask_;
    /// The engine of the export this sheet started, until that export has ended.
    std::optional<SpeechSynthesisEngine> exportingEngine_;
    bool disappeared_ = false;
};

} // namespace quillon
