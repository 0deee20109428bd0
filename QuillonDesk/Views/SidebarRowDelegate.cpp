/*
 * Paints a sidebar list row by hand. The style draws only the row's background and selection, then
 * the delegate draws a centred icon column, a one-line title and a smaller, faded detail line,
 * with both lines centred as a block in the padded row. sizeHint derives the height from the same
 * fonts and padding, so paint and sizing must change together.
 */
#include "QuillonDesk/Views/SidebarRowDelegate.h"

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SidebarRowText.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "QuillonDesk/Views/TranscriptListModel.h"

#include <QApplication>
#include <QPainter>

namespace quillon {
namespace {

constexpr int verticalPadding = 3;
constexpr int horizontalPadding = 8;
constexpr int iconColumn = 20;
constexpr int spacing = 10;
constexpr int lineSpacing = 3;

// Detail type is 80% of the row font: a 10 pt font gives 8 pt.
QFont detailFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.8);
    return font;
}

} // namespace

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    const QFontMetrics title(option.font);
    const QFontMetrics detail(detailFont(option.font));
    // Padding on both sides plus the extra 2 px that paint insets above and below, then both lines
    // and their gap; with a 16 px title and a 13 px detail line that is 6 + 4 + 16 + 3 + 13 = 42.
    // The width is a fixed 200.
    return {200, verticalPadding * 2 + 4 + title.height() + lineSpacing + detail.height()};
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are cleared so the style paints only the background and selection state,
    // leaving the content to the code below.
    background.text.clear();
    background.icon = {};
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // This inset matches sizeHint: the extra 2 px above and below are the 4 in its height.
    const QRect content = option.rect.adjusted(horizontalPadding, verticalPadding + 2, -horizontalPadding,
                                               -verticalPadding - 2);
    const auto kind = static_cast<TranscriptDocument::SourceKind>(index.data(TranscriptListModel::SourceKindRole).toInt());
    // A file waiting to be imported is drawn faded: it is no transcript yet.
    const bool waiting = index.data(TranscriptListModel::WaitingRole).toBool();
    const QColor iconColor = selected  ? option.palette.color(QPalette::HighlightedText)
                             : waiting ? option.palette.color(QPalette::PlaceholderText)
                                       : SidebarRowText::symbolColor(kind);
    const QPixmap icon = SymbolIcon::tinted(SidebarRowText::symbol(kind), 16, iconColor);
    if (!icon.isNull())
        painter->drawPixmap(content.left() + (iconColumn - 16) / 2, content.center().y() - 8, icon);

    const int textLeft = content.left() + iconColumn + spacing;
    const int textWidth = content.right() - textLeft;
    const QFontMetrics titleMetrics(option.font);
    const QFont small = detailFont(option.font);
    const QFontMetrics detailMetrics(small);
    const int textHeight = titleMetrics.height() + lineSpacing + detailMetrics.height();
    int y = content.top() + (content.height() - textHeight) / 2;

    const QColor text = option.palette.color(selected  ? QPalette::HighlightedText
                                             : waiting ? QPalette::PlaceholderText
                                                       : QPalette::Text);
    painter->setPen(text);
    painter->setFont(option.font);
    // One line: a long title is cut with an ellipsis.
    const QString title = PlainText::singleLine(index.data(TranscriptListModel::TitleRole).toString());
    painter->drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, textWidth));
    y += titleMetrics.height() + lineSpacing;
    QColor secondary = text;
    // The detail line takes the title's colour at 65% opacity, so it follows the selected and
    // waiting states too.
    secondary.setAlphaF(0.65f);
    painter->setPen(secondary);
    painter->setFont(small);
    painter->drawText(QRect(textLeft, y, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(index.data(TranscriptListModel::DetailRole).toString(), Qt::ElideRight,
                                               textWidth));
    painter->restore();
}

} // namespace quillon
