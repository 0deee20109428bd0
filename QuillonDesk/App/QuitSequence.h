#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace quillon {

class AppModel;

/// Quitting, whichever way the user asks for it: the Quit command, closing the main window, or a
/// signal from the system (QuitSignals). Each ends in the main window's close, which this object
/// watches: the window goes at once, every road stops, and the last write of the store lands
/// before the window is let close and the application ends.
///
/// When that last write fails even when tried again, quitting would lose every change since the
/// store was last written. The user is told why and chooses: quit without saving, or go back (to
/// free some space, then quit again) with the model taking work again.
class QuitSequence : public QObject {
public:
    /// GUI thread; watches `window` (the main window) for the life of this object.
    QuitSequence(AppModel &model, QWidget &window);

    /// Asks the application to quit, as the Quit command does; nothing while a quit is under way.
    void request();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Runs the quit; false when the user chose to go back.
    bool finish();
    /// The question, over the main window; true when the user quits without saving.
    bool quitsWithoutSaving(const QString &reason);

    AppModel &model_;
    QWidget &window_;
    bool finishing_ = false;
    /// The application ends: the roads have stopped and the store is written (or given up).
    bool finished_ = false;
};

} // namespace quillon
