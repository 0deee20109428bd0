#pragma once

#include <QStyledItemDelegate>

namespace quillon {

/// Draws a row of the sidebar's transcript list: the source icon in its colour, the title on one
/// line and, below it in small type, the date and the length. Everything is drawn as plain text.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace quillon
