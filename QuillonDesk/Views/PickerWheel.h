#pragma once

#include <QObject>

class QWidget;

namespace quillon {

/// Keeps the mouse wheel from changing a picker (a combo box, a spin box, a slider) that the user
/// has not focused, in the windows it guards: a turn of the wheel over such a picker scrolls what
/// lies beneath it, as over any other part of the page, and the picker keeps its value. A picker
/// the user clicked into or reached with Tab takes the wheel as usual. Pickers that a guarded
/// window gets later (rows rebuilt while it is open) are guarded as well.
class PickerWheel : public QObject {
    Q_OBJECT
public:
    /// Guards every picker inside `window`, now and later.
    static void guard(QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace quillon
