#pragma once

#include <QWidget>

namespace quillon {

/// The settings window: a separate window of fixed size (680 × 560) whose content is the settings
/// view, empty until one is given. Escape closes it, as it closes dialogs on Linux desktops.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 680;
    static constexpr int fixedHeight = 560;

    explicit SettingsWindow(QWidget *parent = nullptr);

    /// Replaces the content (the window takes ownership).
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *content_ = nullptr;
};

} // namespace quillon
