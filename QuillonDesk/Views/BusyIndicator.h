#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace quillon {

/// An indeterminate progress spinner: a turning arc, animated only while visible.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    /// `diameter` in logical pixels (16 small, 32 large).
    explicit BusyIndicator(int diameter, QWidget *parent = nullptr);

    /// The arc's colour; the palette's text colour when invalid.
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    int angle_ = 0;
    QColor color_;
    QTimer *timer_;
};

} // namespace quillon
