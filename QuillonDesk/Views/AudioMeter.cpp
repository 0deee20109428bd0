/*
 * Draws six rounded bars of fixed heights and eases each bar's opacity towards lit or dim whenever
 * the number of lit bars changes. setLevel records the bars as currently drawn in from_ and
 * restarts the fade. The animation's callback blends from_ towards the targets that the current
 * level gives, so a change in the middle of a fade carries on from where the bars are.
 */
#include "QuillonDesk/Views/AudioMeter.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace quillon {
namespace {

constexpr int barWidth = 3;
constexpr int barSpacing = 2;
constexpr int tallestBar = 13;
const QColor red(0xFF, 0x3B, 0x30);

// Heights repeat with the index: bar 4 gives (4 % 3) * 4 + 5 = 9.
int barHeight(int index) { return (index % 3) * 4 + 5; }

} // namespace

AudioMeter::AudioMeter(QWidget *parent) : QWidget(parent), fade_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("audioMeter"));
    setFixedSize(sizeHint());
    fade_->setDuration(120);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal progress = value.toReal();
        const int lit = litBars();
        for (int index = 0; index < barCount; ++index) {
            const qreal target = index < lit ? 1.0 : 0.0;
            shown_[index] = from_[index] + (target - from_[index]) * progress;
        }
        update();
    });
}

// A level of 0.5 gives 3.5, truncated to 3 lit bars. 1.2 gives 8.4, capped at 7, which lights all
// six bars since every index is below 7.
int AudioMeter::litBars(float level) {
    if (!std::isfinite(level) || level <= 0)
        return 0;
    return static_cast<int>(std::min(7.0f, level * 7.0f));
}

void AudioMeter::setLevel(float level) {
    // A new level that lights the same number of bars changes nothing drawn and does not restart
    // the fade.
    const int before = litBars();
    level_ = level;
    if (litBars() == before)
        return;
    from_ = shown_;
    fade_->stop();
    fade_->start();
}

QSize AudioMeter::sizeHint() const { return {barCount * barWidth + (barCount - 1) * barSpacing, tallestBar}; }

void AudioMeter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int index = 0; index < barCount; ++index) {
        const int height = barHeight(index);
        const QRectF bar(index * (barWidth + barSpacing), (this->height() - height) / 2.0, barWidth, height);
        QColor colour = red;
        // A dim bar keeps 0.2 opacity; a fully lit bar is opaque.
        colour.setAlphaF(0.2f + 0.8f * static_cast<float>(shown_[index]));
        painter.setBrush(colour);
        painter.drawRoundedRect(bar, barWidth / 2.0, barWidth / 2.0);
    }
}

} // namespace quillon
