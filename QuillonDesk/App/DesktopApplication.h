#pragma once

#include <QApplication>

#include <memory>

namespace quillon {

class AppModel;
class MainWindow;

/// The desktop application as `main` runs it: Qt's application object, the application model over
/// the standard services, and the main window. Quitting (the Quit command, or closing the last
/// window) hides the window at once, then stops every road and writes every pending store change
/// before `exec` returns. The quit benchmark builds the application the same way, through this class.
class DesktopApplication {
public:
    /// GUI thread (the process's first). `argc` must outlive the object, as Qt requires.
    DesktopApplication(int &argc, char **argv);
    /// Destroys the window, then the model (its services end their threads), then Qt.
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication &) = delete;
    DesktopApplication &operator=(const DesktopApplication &) = delete;

    /// Shows the main window and runs the event loop until the application quits.
    int exec();

    /// Ends the process with `status` once the application object is gone: the C and C++ streams
    /// are flushed and the process exits without running the static destructors of the few
    /// hundred shared libraries it links (LibTorch and its dependencies among them). Those only
    /// free memory the system takes back anyway, yet they used to keep a closed application alive
    /// for a noticeable time, longer still when their code had to be read from disk again.
    [[noreturn]] static void endProcess(int status);

    QApplication &application() { return application_; }
    AppModel &model() { return *model_; }
    MainWindow &window() { return *window_; }

private:
    QApplication application_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace quillon
