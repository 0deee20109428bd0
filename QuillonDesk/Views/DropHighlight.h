#pragma once

#include <QWidget>

namespace quillon {

/// The dashed outline over the detail column while files are dragged over it. It takes no clicks.
class DropHighlight : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 18;
    static constexpr int cornerRadius = 20;
    static constexpr int lineWidth = 3;
    static constexpr int dash = 9;

    explicit DropHighlight(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillon
