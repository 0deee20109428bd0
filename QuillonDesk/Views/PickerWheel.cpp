#include "QuillonDesk/Views/PickerWheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace quillon {
namespace {

constexpr const char *guardedProperty = "pickerWheelGuarded";

bool isPicker(const QWidget &widget) {
    // A scroll bar is what the wheel is meant to move.
    if (qobject_cast<const QScrollBar *>(&widget))
        return false;
    return qobject_cast<const QComboBox *>(&widget) || qobject_cast<const QAbstractSpinBox *>(&widget) ||
           qobject_cast<const QAbstractSlider *>(&widget);
}

bool isGuarded(const QWidget &widget) {
    for (const QWidget *ancestor = &widget; ancestor; ancestor = ancestor->parentWidget())
        if (ancestor->property(guardedProperty).toBool())
            return true;
    return false;
}

/// Qt gives a widget that takes the focus by wheel the focus before any filter sees the wheel
/// event, and then it would count as focused: the pickers take the focus by click and Tab only.
void takeFocusByHandOnly(QWidget &widget) {
    if (isPicker(widget) && widget.focusPolicy() == Qt::WheelFocus)
        widget.setFocusPolicy(Qt::StrongFocus);
}

void takeFocusByHandOnlyWithin(QWidget &root) {
    takeFocusByHandOnly(root);
    for (QWidget *widget : root.findChildren<QWidget *>())
        takeFocusByHandOnly(*widget);
}

} // namespace

void PickerWheel::guard(QWidget &window) {
    window.setProperty(guardedProperty, true);
    // One filter on the application sees the pickers a window gets later as well.
    static QPointer<PickerWheel> filter;
    if (!filter) {
        filter = new PickerWheel(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    takeFocusByHandOnlyWithin(window);
}

bool PickerWheel::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::ParentChange) || !watched->isWidgetType())
        return false;
    auto &widget = static_cast<QWidget &>(*watched);
    if (!isGuarded(widget))
        return false;
    if (type == QEvent::Polish) {
        takeFocusByHandOnly(widget);
        return false;
    }
    if (type == QEvent::ParentChange) {
        // A row or a whole page put into a guarded window brings its pickers along.
        takeFocusByHandOnlyWithin(widget);
        return false;
    }
    if (!isPicker(widget) || widget.hasFocus())
        return false;
    // Left ignored, the event goes on to the picker's parents, up to the page that scrolls.
    event->ignore();
    return true;
}

} // namespace quillon
