/*
 * Builds a fixed-size top-level settings window whose margin-free column holds one replaceable
 * content widget, and closes it on a bare Escape press.
 */
#include "QuillonDesk/Views/SettingsWindow.h"

#include "QuillonDesk/Views/PickerWheel.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace quillon {

SettingsWindow::SettingsWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(fixedWidth, fixedHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The empty widget means content_ is set from construction on, and the first real setContent
    // replaces it.
    setContent(new QWidget);
    // The General tab is a page the user scrolls past a column of pickers.
    PickerWheel::guard(*this);
}

void SettingsWindow::keyPressEvent(QKeyEvent *event) {
    // Escape with any modifier held falls through to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::setContent(QWidget *content) {
    if (content_)
        content_->deleteLater();
    content_ = content;
    layout()->addWidget(content);
}

} // namespace quillon
