/*
 * Builds the shared pieces of the sheets: fonts scaled from the application font, plain-text
 * labels, tinted symbols and icon-and-text labels, dividers and a padded header, plus helpers for
 * combo boxes, layouts and which button Return presses. A tint is applied through the widget's
 * palette and also stored by name in a property on the widget. Each factory returns a new widget
 * without a parent, and the layout it is added to takes ownership.
 */
#include "QuillonDesk/Sheets/SheetChrome.h"

#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillon {

QFont SheetChrome::font(TextStyle style, QFont::Weight weight) {
    QFont font = QApplication::font();
    // A font sized in pixels reports no point size, so 10 points is taken as the base. With a base
    // of 10, title2 comes out at 15 points and caption at 8.5.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // title2 and headline return with a fixed weight and ignore `weight`. The other styles leave
    // the switch and take it, and body keeps the base size.
    switch (style) {
    case TextStyle::title2:
        font.setPointSizeF(base * 1.5);
        font.setWeight(QFont::Bold);
        return font;
    case TextStyle::headline:
        font.setPointSizeF(base * 1.08);
        font.setWeight(QFont::DemiBold);
        return font;
    case TextStyle::body: break;
    case TextStyle::callout: font.setPointSizeF(base * 0.94); break;
    case TextStyle::caption: font.setPointSizeF(base * 0.85); break;
    case TextStyle::caption2: font.setPointSizeF(base * 0.8); break;
    }
    font.setWeight(weight);
    return font;
}

QLabel *SheetChrome::label(const QString &text, TextStyle style, Tint tint) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(style));
    SheetChrome::tint(label, tint);
    return label;
}

QLabel *SheetChrome::paragraph(const QString &text, TextStyle style, Tint tint) {
    QLabel *label = SheetChrome::label(text, style, tint);
    label->setWordWrap(true);
    return label;
}

void SheetChrome::tint(QWidget *widget, Tint tint) {
    widget->setProperty(TintColor::property, TintColor::name(tint));
    // Primary puts back the default palette instead of picking a colour, which also drops any tint
    // applied earlier.
    if (tint == Tint::primary) {
        widget->setPalette(QPalette());
        return;
    }
    QPalette palette = widget->palette();
    // Both roles are set: WindowText colours label text, and Text covers widgets that paint with
    // the Text role.
    palette.setColor(QPalette::WindowText, TintColor::of(tint));
    palette.setColor(QPalette::Text, TintColor::of(tint));
    widget->setPalette(palette);
}

QLabel *SheetChrome::symbol(const QString &symbol, int size, Tint tint) {
    auto *label = new QLabel;
    setSymbol(label, symbol, size, tint);
    return label;
}

void SheetChrome::setSymbol(QLabel *label, const QString &symbol, int size, Tint tint) {
    label->setPixmap(SymbolIcon::tinted(symbol, size, TintColor::of(tint)));
    label->setProperty(SymbolIcon::property, symbol);
    label->setProperty(TintColor::property, TintColor::name(tint));
}

void SheetChrome::show(IconTextLabel *label, const TintedLabel &content) {
    label->setSymbol(content.symbol);
    label->setText(content.text);
    // Primary passes an invalid QColor instead of a colour, as tint() does by resetting the
    // palette.
    label->setColor(content.tint == Tint::primary ? QColor() : TintColor::of(content.tint));
    label->setProperty(TintColor::property, TintColor::name(content.tint));
}

IconTextLabel *SheetChrome::tintedLabel(const TintedLabel &content, TextStyle style) {
    auto *label = new IconTextLabel;
    // The symbol stays beside its text however wide the row is.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    label->setTextFont(font(style));
    show(label, content);
    return label;
}

QFrame *SheetChrome::divider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget *SheetChrome::header(QLabel *symbol, const QString &title, QWidget *subtitle, QWidget *trailing) {
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(14);
    // Top-aligned, the symbol stays level with the title however tall the title and subtitle
    // column grows.
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel *titleLabel = label(title, TextStyle::title2);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    column->addWidget(titleLabel);
    column->addWidget(subtitle);
    // Stretch 1 gives the column all spare width, so a trailing widget keeps its own size at the
    // right edge.
    row->addLayout(column, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignTop);
    return header;
}

void SheetChrome::select(QComboBox *box, const QVariant &data) {
    const QSignalBlocker blocker(box);
    // findData returns -1 when no entry carries `data`, which leaves nothing selected. The blocker
    // silences currentIndexChanged while the index changes.
    box->setCurrentIndex(box->findData(data));
}

void SheetChrome::clear(QLayout *layout) {
    // Taking item 0 until none is left empties the layout front to back. A nested layout is
    // emptied first and then deleted through its own item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *nested = item->layout())
            clear(nested);
        delete item;
    }
}

void SheetChrome::makeDefault(QPushButton *button) {
    // Setting the flag anew is what registers the button with the dialog it is in now.
    button->setDefault(false);
    button->setDefault(true);
}

void SheetChrome::neverDefault(QPushButton *button) {
    // Turning autoDefault off as well stops the dialog from making this button the default while
    // it has the focus.
    button->setDefault(false);
    button->setAutoDefault(false);
}

QPushButton *SheetChrome::closeButton() {
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    // Return must never close a sheet: a finished review or summary would be gone with it.
    neverDefault(close);
    return close;
}

} // namespace quillon
