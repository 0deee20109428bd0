#pragma once

#include "QuillonDesk/App/AppServices.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace quillon {

class AppModel;
class DataFolderLock;
class MainWindow;
class QuitSequence;
class QuitSignals;

/// The desktop application as `main` runs it: Qt's application object, the application model over
/// the standard services, and the main window. Quitting (the Quit command, closing the last window,
/// or SIGTERM, SIGINT or SIGHUP) hides the window at once, then stops every road and writes every
/// pending store change before `exec` returns (QuitSequence). The quit benchmark builds the
/// application the same way, through this class. The player's backend is chosen before Qt
/// starts (`PlaybackBackend`).
///
/// One copy runs per data folder: the first holds the lock on a file in it for its whole life
/// (DataFolderLock), and a second start on the same folder builds nothing, reads nothing and only
/// says that Quillon is already running. Each copy writes its whole list of transcripts on every
/// change, so two of them would each undo the other's work. The lock ends with the process that
/// holds it, however that ends; what the file holds never keeps a start out. A start that can take
/// no lock at all says so, with the folder and the reason, and does not run unguarded either.
class DesktopApplication {
public:
    /// GUI thread (the process's first). `argc` must outlive the object, as Qt requires.
    /// `services` builds the model's services once Qt is up (the tests give a replayed microphone).
    DesktopApplication(int &argc, char **argv, std::function<AppServices()> services = &AppServices::standard);
    /// Destroys the window, then the model (its services end their threads), then lets the data
    /// folder go, then Qt.
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication &) = delete;
    DesktopApplication &operator=(const DesktopApplication &) = delete;

    /// Shows the main window and runs the event loop until the application quits. When another copy
    /// holds the data folder, or the folder cannot be locked, says so instead and returns a failure
    /// status.
    int exec();
    /// False when another running copy holds the data folder or it cannot be locked: there is no
    /// model and no window.
    bool holdsDataFolder() const { return model_ != nullptr; }

    /// Ends the process with `status` once the application object is gone: the C and C++ streams
    /// are flushed and the process exits without running the static destructors of the few
    /// hundred shared libraries it links (LibTorch and its dependencies among them). Those only
    /// free memory the system takes back anyway, yet they used to keep a closed application alive
    /// for a noticeable time, longer still when their code had to be read from disk again.
    [[noreturn]] static void endProcess(int status);

    QApplication &application() { return application_; }
    AppModel &model() { return *model_; }
    MainWindow &window() { return *window_; }

    /// The lock file in the data folder.
    static constexpr const char *lockFileName = "Quillon.lock";

private:
    /// Takes the data folder's lock; false when another running process holds it or none can be had.
    bool lockDataFolder();
    /// Says why this start does not go on.
    void refuseStart();

    QApplication application_;
    std::unique_ptr<DataFolderLock> dataFolderLock_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QuitSequence> quitSequence_;
    std::unique_ptr<QuitSignals> quitSignals_;
};

} // namespace quillon
