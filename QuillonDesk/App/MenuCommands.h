#pragma once

#include "QuillonDesk/App/AppStatus.h"

#include <QObject>
#include <QString>

class QAction;
class QMenuBar;

namespace quillon {

class AppModel;

/// The menu commands of the main window: "Import Audio or Video…", "Settings…" and "Quit" in the
/// File menu, "Start Live"/"Stop Live" and "Cancel" in the "Transcription" menu. Each command
/// sets a flag of the application model or calls one of its operations; titles and enabled states
/// follow the model's status, its live recording and its live flags. The actions' object names are
/// the ids below, so that tests and the window find them.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char *importMediaID = "importMedia";
    static constexpr const char *toggleLiveID = "toggleLive";
    static constexpr const char *cancelWorkID = "cancelWork";
    static constexpr const char *openSettingsID = "openSettings";
    static constexpr const char *quitID = "quit";

    /// GUI thread; the actions live as long as this object.
    explicit MenuCommands(AppModel &model, QObject *parent = nullptr);

    /// Adds the File and Transcription menus with the commands to `menuBar`.
    void install(QMenuBar *menuBar);

    QAction *importMedia() const { return importMedia_; }
    QAction *toggleLive() const { return toggleLive_; }
    QAction *cancelWork() const { return cancelWork_; }
    QAction *openSettings() const { return openSettings_; }
    QAction *quit() const { return quit_; }

    /// "Stop Live" while the live recording (AppModel::liveRecordingStatus) runs, with or without
    /// preview; "Start Live" otherwise.
    static QString liveTitle(const AppStatus &liveRecording);
    /// The live command is refused while a start or a stop runs.
    static bool isLiveEnabled(bool isStartingLive, bool isStoppingLive) { return !isStartingLive && !isStoppingLive; }

signals:
    /// "Settings…" was chosen: the window opens the settings window.
    void settingsRequested();

private:
    void refresh();

    AppModel &model_;
    QAction *importMedia_;
    QAction *toggleLive_;
    QAction *cancelWork_;
    QAction *openSettings_;
    QAction *quit_;
};

} // namespace quillon
