#pragma once

#include <QTextEdit>

namespace quillon {

/// A plain-text field that grows with its text, from one line up to twelve, then scrolls. It takes
/// no markup: pasted rich text arrives as its plain text.
class GrowingTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 12;

    explicit GrowingTextEdit(QWidget *parent = nullptr);

    /// Shows `text` without reporting it as an edit; nothing happens when the field already holds it
    /// (so the cursor of a field being typed in stays where it is).
    void showText(const QString &text);
    /// The height the field needs at `width`, between one and twelve lines.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The user changed the text (typing, pasting, deleting).
    void edited(const QString &text);
    /// The height the field needs may have changed.
    void heightMayHaveChanged();
    void focusChanged(bool hasFocus);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    /// A field that goes out of sight gives up the keyboard.
    void hideEvent(QHideEvent *event) override;

private:
    int lineHeight() const;

    bool showing_ = false;
};

} // namespace quillon
