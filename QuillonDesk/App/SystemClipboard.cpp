/*
 * Puts plain text on the desktop clipboard through the application's QClipboard.
 */
#include "QuillonDesk/App/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillon {

void SystemClipboard::setText(const QString &text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace quillon
