/*
 * Spins a 270-degree arc by 30 degrees every 50 ms, so a full turn takes 12 steps or 0.6 s. The
 * timer runs only between showEvent and hideEvent, so a hidden spinner costs no repaints.
 */
#include "QuillonDesk/Views/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

namespace quillon {

BusyIndicator::BusyIndicator(int diameter, QWidget *parent)
    : QWidget(parent), diameter_(diameter), timer_(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::setColor(const QColor &color) {
    color_ = color;
    update();
}

QSize BusyIndicator::sizeHint() const { return {diameter_, diameter_}; }

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the diameter but never thinner than 2. The bounds are inset by
    // the stroke width so the arc stays inside the widget.
    const qreal width = std::max(2.0, diameter_ / 8.0);
    QPen pen(color_.isValid() ? color_ : palette().color(QPalette::WindowText), width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF bounds = QRectF(rect()).adjusted(width, width, -width, -width);
    // Qt measures arc angles in sixteenths of a degree, and a growing negative start turns the arc
    // clockwise.
    painter.drawArc(bounds, -angle_ * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusyIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

} // namespace quillon
