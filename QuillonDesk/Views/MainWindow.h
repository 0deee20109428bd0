#pragma once

#include <QMainWindow>

namespace quillon {

/// The application's main window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1240;
    static constexpr int defaultHeight = 780;
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 660;

    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace quillon
