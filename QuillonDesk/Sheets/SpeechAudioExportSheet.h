#pragma once

#include "QuillonDesk/Sheets/SpeechAudioExportSheetModel.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

namespace quillon {

class EngineInstallBlock;
class IconTextLabel;

/// The speech export sheet "Corrected Text as Speech" (760 × 690): the engine choice, the engine's
/// sections (system voices and rate; Kokoro's install block, voices and speed; Chatterbox's install
/// block, language and voice samples), the export's progress, and Close or Cancel beside
/// "Create M4A…". Its logic is SpeechAudioExportSheetModel's.
class SpeechAudioExportSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 760;
    static constexpr int fixedHeight = 690;

    SpeechAudioExportSheet(AppModel &model, const QUuid &documentID, QWidget *parent = nullptr);
    ~SpeechAudioExportSheet() override;

    SpeechAudioExportSheetModel &sheetModel() { return sheetModel_; }
    /// "Save New…" for one speaker: a clip chosen in the open dialog, named, then imported.
    void saveVoiceSample(const QString &speaker);
    /// The open dialog's filter: every audio type the system knows.
    static QStringList audioNameFilters();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QGroupBox *section(const QString &title, const QString &objectName);
    void render();
    /// The per-speaker rows, rebuilt when the speakers, voices or samples change.
    void rebuildRows();

    AppModel &model_;
    SpeechAudioExportSheetModel sheetModel_;
    QLabel *subtitle_;
    QVBoxLayout *form_;
    QRadioButton *engineOptions_[3];
    QGroupBox *appleVoices_;
    QVBoxLayout *appleRows_;
    QGroupBox *appleRate_;
    QSlider *speechRate_;
    QGroupBox *kokoroInstall_;
    EngineInstallBlock *kokoroBlock_;
    QGroupBox *kokoroVoices_;
    QVBoxLayout *kokoroRows_;
    QGroupBox *kokoroSpeed_;
    QSlider *kokoroSpeedSlider_;
    QGroupBox *chatterboxInstall_;
    EngineInstallBlock *chatterboxBlock_;
    QGroupBox *chatterboxLanguage_;
    QComboBox *spokenLanguage_;
    QWidget *swedishWarning_;
    IconTextLabel *englishNote_;
    IconTextLabel *experimentalNote_;
    QGroupBox *chatterboxVoices_;
    QVBoxLayout *sampleRows_;
    IconTextLabel *footer_;
    QWidget *progressBlock_;
    QProgressBar *progress_;
    QLabel *progressText_;
    IconTextLabel *runningExportNote_;
    QPushButton *close_;
    QPushButton *cancel_;
    QPushButton *create_;
    QString rowsKey_;
};

} // namespace quillon
