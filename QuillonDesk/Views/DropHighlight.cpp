/*
 * Paints a dashed rounded rectangle in the palette's highlight colour, 18 pixels in from each
 * edge, over whatever lies below. Clicks and other mouse events pass through it, and it paints no
 * background of its own.
 */
#include "QuillonDesk/Views/DropHighlight.h"

#include <QPainter>

namespace quillon {

DropHighlight::DropHighlight(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DropHighlight::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), lineWidth);
    // Qt measures dashes in line widths: 9 on and 9 off in pixels.
    pen.setDashPattern({static_cast<qreal>(dash) / lineWidth, static_cast<qreal>(dash) / lineWidth});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
}

} // namespace quillon
