#include "QuillonDesk/Sheets/SheetReturnKey.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace quillon {

SheetReturnKey::SheetReturnKey(QWidget *sheet, MainActionCheck mainActionKeepsWork)
    : QObject(sheet), sheet_(sheet), mainActionKeepsWork_(std::move(mainActionKeepsWork)) {}

void SheetReturnKey::watchWindow() {
    // Installing again only moves the filter to the front: showing the sheet twice is harmless.
    sheet_->window()->installEventFilter(this);
}

bool SheetReturnKey::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || watched != sheet_->window())
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // A push button that takes Return presses itself and never lets the key reach the window;
    // one that leaves it alone, like "Close", is no field.
    const QWidget *origin = sheet_->window()->focusWidget();
    const bool fromField = origin && !qobject_cast<const QPushButton *>(origin);
    if (!fromField && (!mainActionKeepsWork_ || mainActionKeepsWork_()))
        return false;
    event->accept();
    return true;
}

} // namespace quillon
