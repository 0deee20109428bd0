#pragma once

#include <QObject>

#include <functional>

class QEvent;
class QWidget;

namespace quillon {

/// What Return does in a sheet once no widget in it has taken the key. A field (a number, a
/// pop-up, a checkbox, the text editor with a modifier) has by then done with Return what it
/// does there, a number field has taken the typed value, and the key ends at the field: the main
/// action pressed from a field would replace or apply what the user is still working on. From a
/// button that leaves Return alone ("Close"), or from the sheet itself, the key goes on to the
/// dialog's default button, unless the sheet says that pressing it now would throw away work of
/// the user's; then that takes a click.
class SheetReturnKey : public QObject {
    Q_OBJECT
public:
    /// Answers whether pressing the sheet's main action now keeps everything the user made.
    using MainActionCheck = std::function<bool()>;

    /// Lives as long as `sheet`. Without a check, the main action never loses anything.
    explicit SheetReturnKey(QWidget *sheet, MainActionCheck mainActionKeepsWork = {});

    /// Watches the window the sheet is in now, where the dialog presses its default button:
    /// call it once the sheet is inside its dialog (on showing).
    void watchWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *sheet_;
    MainActionCheck mainActionKeepsWork_;
};

} // namespace quillon
