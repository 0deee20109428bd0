#pragma once

#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/Views/SheetSlot.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>


class QSplitter;

namespace quillon {

class AppModel;
class DetailColumn;
class MenuCommands;
class SettingsWindow;
class SidebarView;
class ToolbarContentView;

/// The application's main window: the sidebar of transcripts beside the detail column, the
/// toolbar, the menu commands, and every window-level presentation, each bound to the model: the
/// import dialog, the export dialog, the three review sheets, the failure alert and the message
/// of a failed export. The settings window opens from the File menu and from "Manage Models…".
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1240;
    static constexpr int defaultHeight = 780;
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 660;
    static constexpr int sidebarMinimumWidth = 230;
    static constexpr int sidebarDefaultWidth = 260;
    static constexpr int sidebarMaximumWidth = 320;

    /// `systemModelAvailability` tells the toolbar whether the system language model can work.
    explicit MainWindow(AppModel &model,
                        std::function<LocalAIAvailability()> systemModelAvailability = [] {
                            return currentLocalAIAvailability();
                        },
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    /// The text of the failure alert: the failure's own text (also when empty), or "An unexpected
    /// error occurred." when the status is no failure.
    static QString failureMessage(const AppStatus &status);
    /// The name filters of the import dialog: every audio and video type the system knows.
    static QStringList mediaNameFilters();

    MenuCommands *commands() const { return commands_; }
    SidebarView *sidebar() const { return sidebar_; }
    DetailColumn *detail() const { return detail_; }
    ToolbarContentView *toolbarContent() const { return toolbarContent_; }
    QSplitter *splitter() const { return splitter_; }
    SheetSlot *sheetSlot(SheetSlot::Kind kind) const;
    /// The failure alert while it is shown, else null.
    QMessageBox *failureAlert() const { return alert_; }
    /// The message of a failed export while it is shown, else null.
    QMessageBox *exportFailureAlert() const { return exportAlert_; }
    SettingsWindow *settingsWindow() const { return settings_.get(); }

    void openSettings();

private:
    void presentImporter();
    void presentExporter();
    void followStatus();
    void showExportFailure(const QString &message);

    AppModel &model_;
    MenuCommands *commands_;
    SidebarView *sidebar_;
    DetailColumn *detail_;
    ToolbarContentView *toolbarContent_;
    QSplitter *splitter_;
    SheetSlot *summarySheet_;
    SheetSlot *speechAudioExportSheet_;
    SheetSlot *proofreadingSheet_;
    std::unique_ptr<SettingsWindow> settings_;
    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> exportAlert_;
    bool importerOpen_ = false;
    bool exporterOpen_ = false;
};

} // namespace quillon
