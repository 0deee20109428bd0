#pragma once

#include "QuillonDesk/Settings/GeneralSettingsModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

class QVBoxLayout;

namespace quillon {

class IconTextLabel;

/// The General tab: "Speech recognition", "Recording permissions", "Speakers", "AI summaries and
/// proofreading" and "Format", each control writing the application model or a service directly.
/// Its logic is GeneralSettingsModel's.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsView(AppModel &model, LocalAIAvailabilityReader availability = {},
                                 QWidget *parent = nullptr);

    GeneralSettingsModel &settingsModel() { return settings_; }
    /// The speaker-model download question while it is shown, else null.
    QMessageBox *speakerDownloadConfirmation() const { return confirmation_; }

private:
    void render();
    void renderPermissions();
    void followConfirmation(bool presented);

    GeneralSettingsModel settings_;
    QComboBox *engine_;
    QComboBox *language_;
    IconTextLabel *processing_;
    QCheckBox *automaticLanguage_;
    IconTextLabel *microphone_;
    IconTextLabel *speech_;
    QCheckBox *speakerDetection_;
    QComboBox *speakerCount_;
    IconTextLabel *speakerModel_;
    QComboBox *aiEngine_;
    QLabel *localModelLabel_;
    QComboBox *localModel_;
    IconTextLabel *aiStatus_;
    QLabel *aiDetail_;
    IconTextLabel *modelsHint_;
    QComboBox *format_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace quillon
