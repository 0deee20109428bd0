/*
 * Lays out a symbol and a plain-text label in one row, 5 pixels apart. The symbol's pixmap is
 * remade by `repaintIcon` after each change of symbol, colour or font. Its size comes from the
 * text's font, and its tint comes from the explicit colour when one is set, otherwise from the
 * palette role.
 */
#include "QuillonDesk/Views/IconTextLabel.h"

#include "QuillonDesk/Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quillon {

IconTextLabel::IconTextLabel(QWidget *parent) : QWidget(parent), icon_(new QLabel), text_(new QLabel) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(icon_);
    row->addWidget(text_);
}

IconTextLabel::IconTextLabel(const QString &symbol, const QString &text, QWidget *parent) : IconTextLabel(parent) {
    setSymbol(symbol);
    setText(text);
}

void IconTextLabel::setSymbol(const QString &symbol) {
    // A repeated symbol is skipped only if its pixmap already exists.
    if (symbol == symbol_ && !icon_->pixmap().isNull())
        return;
    symbol_ = symbol;
    setProperty(SymbolIcon::property, symbol);
    repaintIcon();
}

void IconTextLabel::setText(const QString &text) { text_->setText(text); }

QString IconTextLabel::text() const { return text_->text(); }

void IconTextLabel::setColor(const QColor &color) {
    color_ = color;
    QPalette shade = text_->palette();
    shade.setColor(QPalette::WindowText, color);
    text_->setPalette(shade);
    repaintIcon();
}

void IconTextLabel::setColorRole(QPalette::ColorRole role) {
    // Clearing `color_` to invalid hands the colour back to the role, for both the text and the
    // symbol.
    color_ = QColor();
    role_ = role;
    text_->setForegroundRole(role);
    repaintIcon();
}

void IconTextLabel::setTextFont(const QFont &font) {
    text_->setFont(font);
    repaintIcon();
}

void IconTextLabel::repaintIcon() {
    // The symbol is 2 pixels shorter than the text's font height: a 16-pixel font gives a 14-pixel
    // symbol.
    const int size = QFontMetrics(text_->font()).height() - 2;
    const QColor colour = color_.isValid() ? color_ : text_->palette().color(role_);
    icon_->setPixmap(symbol_.isEmpty() ? QPixmap() : SymbolIcon::tinted(symbol_, size, colour));
    // An empty symbol hides the icon label, so the row holds the text alone.
    icon_->setVisible(!symbol_.isEmpty());
}

} // namespace quillon
