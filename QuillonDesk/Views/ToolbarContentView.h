#pragma once

#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/Views/ToolbarState.h"

#include <QWidget>

#include <functional>

class QActionGroup;
class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;

namespace quillon {

class AppModel;
class BusyIndicator;

/// The window's toolbar: the engine, Whisper model and language choices for the next
/// transcription, a spinner with "Cancel" while the model works, "Summarize", "AI Proofreading"
/// and the "Export" menu. Holds no state: every item is brought up to date from `ToolbarState`
/// whenever something it reads changes, and every action sets a model field or calls a model
/// operation.
class ToolbarContentView : public QWidget {
    Q_OBJECT
public:
    /// `systemModelAvailability` is asked each time the toolbar is brought up to date.
    explicit ToolbarContentView(AppModel &model,
                                std::function<LocalAIAvailability()> systemModelAvailability = [] {
                                    return currentLocalAIAvailability();
                                },
                                QWidget *parent = nullptr);

    const ToolbarState &state() const { return state_; }
    /// Brings every item up to date at once (changes are otherwise gathered and applied once the
    /// event loop runs).
    void refresh();

signals:
    /// "Manage Models…" was chosen: the window opens the settings.
    void settingsRequested();

private:
    void scheduleRefresh();
    void rebuildWhisperMenu();

    AppModel &model_;
    std::function<LocalAIAvailability()> systemModelAvailability_;
    ToolbarState state_;
    bool refreshScheduled_ = false;

    QComboBox *engine_;
    QToolButton *whisper_;
    QMenu *whisperMenu_;
    QComboBox *language_;
    BusyIndicator *spinner_;
    QPushButton *cancel_;
    QToolButton *summarize_;
    QToolButton *proofreading_;
    QToolButton *export_;
    QActionGroup *formats_;
    QAction *exportText_;
    QAction *copyAllText_;
    QAction *originalAudio_;
    QAction *speechAudio_;
};

} // namespace quillon
