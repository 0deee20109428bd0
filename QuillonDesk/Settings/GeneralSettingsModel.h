#pragma once

#include "QuillonDesk/Model/AITextEngine.h"
#include "QuillonDesk/Model/ExportFormat.h"
#include "QuillonDesk/Model/TranscriptionEngine.h"
#include "QuillonDesk/Settings/PermissionStatus.h"
#include "QuillonDesk/Sheets/AIEngineStatus.h"
#include "QuillonDesk/Sheets/TintedLabel.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quillon {

class AppModel;

/// What the General tab of the settings shows and does: the recognition engine and language, the
/// recording permissions, speaker detection with its model, the AI text engine and the default
/// export format. Every preference belongs to the application model or one of its services, which
/// store it; this class holds only the permission rows' freshness and the download question.
/// GUI thread only.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
public:
    struct LanguageRow {
        QString identifier;
        /// The language's English name.
        QString title;
    };
    struct LocalModelRow {
        QString id;
        /// The title, followed by " · not downloaded" when it is not on disk.
        QString title;
    };

    explicit GeneralSettingsModel(AppModel &model, LocalAIAvailabilityReader availability = {},
                                  QObject *parent = nullptr);

    AppModel &model() const { return model_; }

    // Speech recognition.
    /// The name of a recognition engine in the picker: the stored raw value in Linux words.
    static QString engineTitle(TranscriptionEngine engine);
    /// The recognizer's languages, ordered by their own names, each titled in English.
    QList<LanguageRow> languageRows() const;
    QString processingText() const;
    bool showsAutomaticLanguage() const;

    // Recording permissions, read when asked.
    TintedLabel microphoneStatus() const;
    TintedLabel speechStatus() const;
    /// "Request Access": asks for the microphone, then for speech recognition, then shows both
    /// states as they now are.
    void requestAccess();
    /// Reads both permissions again (the application became active, or a request ended).
    void refreshPermissions();

    // Speakers.
    bool isSpeakerModelInstalled() const;
    bool isSpeakerDetectionEnabled() const;
    /// The toggle: switching on without an installed model asks to download it instead, and
    /// detection stays off.
    void setSpeakerDetection(bool enabled);
    bool isSpeakerDownloadConfirmationPresented() const { return confirmationPresented_; }
    /// Either button of the question; "Download" starts the download, which switches detection
    /// on once it succeeds.
    void answerSpeakerDownloadConfirmation(bool download);
    /// 0 ("Automatic"), then 1 to 10.
    static QList<std::pair<int, QString>> speakerCountRows();
    /// The expected count, 0 for automatic.
    int speakerCount() const;
    void setSpeakerCount(int count);
    TintedLabel speakerModelLabel() const;

    // AI summaries and proofreading.
    /// The engines with their titles and symbols, in declaration order.
    static QList<std::pair<AITextEngine, TintedLabel>> aiEngineRows();
    bool showsLocalModelPicker() const;
    QList<LocalModelRow> localModelRows() const;
    AIEngineStatus aiEngineStatus() const;
    /// "Ready" or "Unavailable".
    TintedLabel aiStatusLabel() const;
    QString aiDetailText() const;

    // Format.
    static QList<std::pair<ExportFormat, QString>> formatRows();

signals:
    /// A preference or a service state shown in the tab changed.
    void changed();
    /// The permission rows read the states again.
    void permissionsRefreshed();
    /// The download question opened or closed.
    void speakerDownloadConfirmationChanged(bool presented);

private:
    void setConfirmationPresented(bool presented);

    AppModel &model_;
    LocalAIAvailabilityReader availability_;
    bool confirmationPresented_ = false;
};

} // namespace quillon
