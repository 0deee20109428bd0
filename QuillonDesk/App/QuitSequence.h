#pragma once

#include "QuillonDesk/App/AppModel.h"

#include <QObject>
#include <QString>

class QWidget;

namespace quillon {

/// Quitting, whichever way the user asks for it: the Quit command, closing the main window, or a
/// signal from the system (QuitSignals). Each ends in the main window's close, which this object
/// watches: the window goes at once, every road stops, and the last write of the store lands
/// before the window is let close and the application ends.
///
/// A quit that comes while a dialog or a menu runs an event loop of its own (a signal is read in
/// whichever loop runs) waits until that loop has ended: the dialog is closed as cancelled first.
/// Stopping the roads inside the dialog's loop could never end: a road may be waiting for that
/// very dialog, which sits below the quit on the same stack.
///
/// When changes made since the store was last loaded or written cannot be written even when tried
/// again, quitting would lose them. The user is told why and chooses: quit without saving, or go
/// back (to remove the cause, then quit again) with the model taking work again. So too for a live
/// recording that fits nowhere in the data folder: it would stay in the temporary folder, which
/// the system may empty.
class QuitSequence : public QObject {
public:
    /// GUI thread; watches `window` (the main window) for the life of this object.
    QuitSequence(AppModel &model, QWidget &window);

    /// Asks the application to quit, as the Quit command does; nothing while a quit is under way.
    void request();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Inside the event loop of a dialog or menu: closes each one, as cancelled, and asks to quit
    /// again shortly (once); true then. False in the application's own loop.
    bool deferWhileNested();
    /// Runs the quit; false when the user chose to go back.
    bool finish();
    /// The question, over the main window; true when the user quits without saving.
    bool quitsWithoutSaving(const QString &reason);
    /// The question about recordings outside the data folder; true when the user quits all the same.
    bool quitsLeavingRecordings(const AppModel::UnsavedRecordings &recordings);

    AppModel &model_;
    QWidget &window_;
    bool finishing_ = false;
    /// A quit waits for the event loop of a dialog or menu to end.
    bool deferred_ = false;
    /// The application ends: the roads have stopped and the store is written (or given up).
    bool finished_ = false;
};

} // namespace quillon
