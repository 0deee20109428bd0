/*
 * Puts a 16-pixel symbol tinted in the placeholder colour and a text in the same colour side by
 * side, 6 pixels apart.
 */
#include "QuillonDesk/Views/FeatureLabel.h"

#include "QuillonDesk/Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quillon {

FeatureLabel::FeatureLabel(const QString &symbol, const QString &title, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcon::tinted(symbol, 16, palette().color(QPalette::PlaceholderText)));
    auto *text = new QLabel(title);
    text->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(icon);
    row->addWidget(text);
    // The symbol name and the title are also kept as properties, so they can be read back from the
    // widget.
    setProperty(SymbolIcon::property, symbol);
    setProperty("title", title);
}

} // namespace quillon
