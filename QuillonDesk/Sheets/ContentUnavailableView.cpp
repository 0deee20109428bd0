#include "QuillonDesk/Sheets/ContentUnavailableView.h"

#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillon {

ContentUnavailableView::ContentUnavailableView(QWidget *parent)
    : QWidget(parent), symbol_(new QLabel),
      title_(SheetChrome::label({}, SheetChrome::TextStyle::title2)),
      description_(SheetChrome::paragraph({}, SheetChrome::TextStyle::body, Tint::secondary)) {
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("unavailableTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    description_->setObjectName(QStringLiteral("unavailableDescription"));
    description_->setAlignment(Qt::AlignHCenter);
    // A wrapping label gets its height from the width the row gives it: the row is the full width
    // less the margins that keep the text near the middle.
    description_->setContentsMargins(60, 0, 60, 0);
    column->addWidget(description_);
    column->addStretch(1);
}

void ContentUnavailableView::setContent(const QString &symbol, const QString &title, const QString &description) {
    SheetChrome::setSymbol(symbol_, symbol, 40, Tint::secondary);
    title_->setText(title);
    description_->setText(description);
}

QString ContentUnavailableView::title() const { return title_->text(); }

QString ContentUnavailableView::description() const { return description_->text(); }

QString ContentUnavailableView::symbol() const { return SymbolIcon::of(symbol_); }

} // namespace quillon
