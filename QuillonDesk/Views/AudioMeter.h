#pragma once

#include <QWidget>

#include <array>

class QVariantAnimation;

namespace quillon {

/// A six-bar input level meter (heights 5, 9, 13, 5, 9, 13): bar i is lit while i < level × 7.
/// Changes of the lit bars fade in over 0.12 s.
class AudioMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int barCount = 6;

    explicit AudioMeter(QWidget *parent = nullptr);

    /// 0 is silence, 1 full scale; above 1 lights every bar, a level that is no number none.
    void setLevel(float level);
    float level() const { return level_; }
    /// How many bars `level` lights.
    static int litBars(float level);
    int litBars() const { return litBars(level_); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float level_ = 0;
    /// Each bar's lit share (0 dim, 1 lit) as drawn; moves towards the target while fading.
    std::array<qreal, barCount> shown_{};
    std::array<qreal, barCount> from_{};
    QVariantAnimation *fade_;
};

} // namespace quillon
