#pragma once

#include "QuillonDesk/Views/TextChange.h"
#include "QuillonDesk/Views/TypingHistory.h"

#include <QTextEdit>

#include <optional>

namespace quillon {

/// A plain-text field that grows with its text, from one line up to twelve, then scrolls. It takes
/// no markup: pasted rich text arrives as its plain text.
///
/// Its text may change under the user's hands (a recognizer goes on with the line being
/// corrected): such a change is made in place, so the cursor, the selection and the user's undo
/// steps stay. Undo and Redo take back only what the user typed (`TypingHistory`).
class GrowingTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 12;

    explicit GrowingTextEdit(QWidget *parent = nullptr);

    /// Shows `text` without reporting it as an edit, as a change of the text the field shows: words
    /// added at the end leave the cursor and the selection where they are and join the user's undo
    /// steps; where the text changed elsewhere, the cursor keeps its place, held inside the changed
    /// stretch, and the undo steps go (they have no text left to go back to). Nothing happens when
    /// the field already holds `text`.
    void showText(const QString &text);
    /// Shows `text` as the start of another line: the cursor at its start, no undo steps.
    void startOver(const QString &text);
    /// Takes back the user's last step, or brings back the last step taken back; reported as edits.
    void undoTyping();
    void redoTyping();
    bool isUndoAvailable() const { return history_.canUndo(); }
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
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    /// A field that goes out of sight gives up the keyboard.
    void hideEvent(QHideEvent *event) override;

private:
    int lineHeight() const;
    /// Makes `change` (towards `text`) in the field's document and puts the cursor at `position`
    /// with its selection from `anchor`.
    void apply(const TextChange &change, const QString &text, qsizetype anchor, qsizetype position);
    /// Puts back a text of the user's history, the cursor after what came back.
    void restore(const QString &text);

    /// The text as of the last change, so that the next one can be told apart from it.
    QString text_;
    /// Where the document says the change being made lies.
    std::optional<TextChange> reported_;
    TypingHistory history_;
    /// A change not made by the user is being shown: it is no edit.
    bool showing_ = false;
    /// A step of the history is being put back: an edit, but no new step.
    bool restoring_ = false;
};

} // namespace quillon
