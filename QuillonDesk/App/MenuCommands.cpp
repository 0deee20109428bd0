/*
 * Builds the five window commands as actions owned by this object and connects each one to an
 * operation, flag or signal of the application model. `install` places them in the File and
 * Transcription menus. Four model signals all lead to `refresh`, which reads the current state
 * back from the model to set the live command's title and enabled state and whether Cancel is
 * enabled. The constructor calls `refresh` once at its end, so the actions match the model before
 * any signal arrives.
 */
#include "QuillonDesk/App/MenuCommands.h"

#include "QuillonDesk/App/AppModel.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace quillon {
namespace {

// The parent owns the new action, so it is deleted together with its parent. The object name is
// set from `id`, which lets `findChild` locate the action. The default empty key sequence leaves
// the action with no shortcut.
QAction *makeAction(QObject *parent, const char *id, const QString &title, const QString &statusTip,
                    const QKeySequence &shortcut = {}) {
    auto *action = new QAction(title, parent);
    action->setObjectName(QString::fromLatin1(id));
    action->setStatusTip(statusTip);
    action->setShortcut(shortcut);
    return action;
}

} // namespace

MenuCommands::MenuCommands(AppModel &model, QObject *parent) : QObject(parent), model_(model) {
    importMedia_ = makeAction(this, importMediaID, QStringLiteral("Import Audio or Video…"),
                              QStringLiteral("Choose audio or video files to transcribe"),
                              QKeySequence(Qt::CTRL | Qt::Key_O));
    // The title given here is already the one for the current live status; `refresh` below
    // recomputes it anyway.
    toggleLive_ = makeAction(this, toggleLiveID, liveTitle(model.liveRecordingStatus()),
                             QStringLiteral("Start or stop a live transcription from the microphone"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    cancelWork_ = makeAction(this, cancelWorkID, QStringLiteral("Cancel"), QStringLiteral("Stop the running work"));
    openSettings_ = makeAction(this, openSettingsID, QStringLiteral("Settings…"),
                               QStringLiteral("Open the settings window"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    quit_ = makeAction(this, quitID, QStringLiteral("Quit"), QStringLiteral("Quit Quillon"),
                       QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The shortcuts work wherever the focus is in the window, also in a text field.
    for (QAction *action : {importMedia_, toggleLive_, cancelWork_, openSettings_, quit_})
        action->setShortcutContext(Qt::ApplicationShortcut);

    connect(importMedia_, &QAction::triggered, this, [this] { model_.setImporterPresented(true); });
    connect(toggleLive_, &QAction::triggered, this, [this] {
        // A disabled action never triggers; the model refuses a second start or stop as well.
        model_.toggleLiveTranscription();
    });
    connect(cancelWork_, &QAction::triggered, this, [this] { model_.cancelAllWork(); });
    connect(openSettings_, &QAction::triggered, this, &MenuCommands::settingsRequested);
    // With a queued connection, `closeAllWindows` runs later from the event loop, after the code
    // that triggered the action has returned.
    connect(quit_, &QAction::triggered, qApp, &QApplication::closeAllWindows, Qt::QueuedConnection);

    // All four signals lead to the same full recomputation, which ignores the signals' arguments
    // and asks the model directly.
    connect(&model_, &AppModel::workRunningChanged, this, &MenuCommands::refresh);
    connect(&model_, &AppModel::liveRecordingChanged, this, &MenuCommands::refresh);
    connect(&model_, &AppModel::startingLiveChanged, this, &MenuCommands::refresh);
    connect(&model_, &AppModel::stoppingLiveChanged, this, &MenuCommands::refresh);
    refresh();
}

// The menus only show the actions; this object stays their owner.
void MenuCommands::install(QMenuBar *menuBar) {
    QMenu *file = menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(importMedia_);
    file->addSeparator();
    file->addAction(openSettings_);
    file->addSeparator();
    file->addAction(quit_);

    QMenu *transcription = menuBar->addMenu(QStringLiteral("&Transcription"));
    transcription->setObjectName(QStringLiteral("transcriptionMenu"));
    transcription->addAction(toggleLive_);
    transcription->addAction(cancelWork_);
}

// Both recording kinds give "Stop Live"; every other kind, such as a failure, gives "Start Live".
QString MenuCommands::liveTitle(const AppStatus &liveRecording) {
    const bool recording = liveRecording.kind == AppStatus::Kind::recording ||
                           liveRecording.kind == AppStatus::Kind::recordingWithoutPreview;
    return recording ? QStringLiteral("Stop Live") : QStringLiteral("Start Live");
}

void MenuCommands::refresh() {
    toggleLive_->setText(liveTitle(model_.liveRecordingStatus()));
    // For example, (starting=false, stopping=false) enables the command, while (true, false)
    // disables it until `startingLiveChanged` fires again.
    toggleLive_->setEnabled(isLiveEnabled(model_.isStartingLive(), model_.isStoppingLive()));
    // Offered while any work runs, whatever the status shows meanwhile (a failure, another road).
    cancelWork_->setEnabled(model_.isWorkRunning());
}

} // namespace quillon
