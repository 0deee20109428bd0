#include "QuillonDesk/Views/GrowingTextEdit.h"

#include "QuillonDesk/Views/FileDragRefusal.h"
#include "QuillonDesk/Views/TextChange.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace quillon {
namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 6;

} // namespace

GrowingTextEdit::GrowingTextEdit(QWidget *parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setPlaceholderText(QStringLiteral("Transcribed text"));
    document()->setDocumentMargin(0);
    // The document's own undo would take back words added for others along with the user's
    // typing: the field keeps the user's steps itself.
    document()->setUndoRedoEnabled(false);
    setViewportMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    viewport()->setAutoFillBackground(false);
    // A file dropped on a segment is an import, not text to paste.
    FileDragRefusal::install(viewport());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont text = font();
    text.setPixelSize(16);
    setFont(text);
    // The document says where a change was made (before it says that the text changed).
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        reported_ = TextChange{position, removed, added};
    });
    connect(this, &QTextEdit::textChanged, this, [this] {
        const QString text = toPlainText();
        const QString before = std::exchange(text_, text);
        if (!showing_) {
            // A change of formats alone is reported as a change of the text too: it is no step.
            if (!restoring_ && text != before)
                history_.record(before, reported_ && reported_->turns(before, text) ? *reported_
                                                                                    : TextChange::between(before, text));
            emit edited(text);
        }
        reported_.reset();
        emit heightMayHaveChanged();
    });
}

void GrowingTextEdit::showText(const QString &text) {
    const QString shown = toPlainText();
    const TextChange change = TextChange::between(shown, text);
    if (change.isEmpty())
        return;
    if (change.appendsTo(shown))
        history_.carryAppended(text.mid(change.position));
    else
        history_.clear();
    const QTextCursor cursor = textCursor();
    showing_ = true;
    apply(change, text, change.map(cursor.anchor()), change.map(cursor.position()));
    showing_ = false;
}

void GrowingTextEdit::startOver(const QString &text) {
    history_.clear();
    if (toPlainText() == text)
        return;
    showing_ = true;
    setPlainText(text);
    showing_ = false;
}

void GrowingTextEdit::apply(const TextChange &change, const QString &text, qsizetype anchor, qsizetype position) {
    // One edit of the document in place: the layout, the scroll position and the cursor's
    // remembered column stay, which setting the whole text anew would reset.
    QTextCursor edit(document());
    edit.beginEditBlock();
    edit.setPosition(static_cast<int>(change.position));
    edit.setPosition(static_cast<int>(change.position + change.removed), QTextCursor::KeepAnchor);
    edit.insertText(text.mid(change.position, change.inserted));
    edit.endEditBlock();
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(anchor));
    cursor.setPosition(static_cast<int>(position), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void GrowingTextEdit::restore(const QString &text) {
    const TextChange change = TextChange::between(toPlainText(), text);
    const qsizetype after = change.position + change.inserted;
    restoring_ = true;
    apply(change, text, after, after);
    restoring_ = false;
}

void GrowingTextEdit::undoTyping() {
    if (const std::optional<QString> before = history_.undo(toPlainText()))
        restore(*before);
}

void GrowingTextEdit::redoTyping() {
    if (const std::optional<QString> after = history_.redo(toPlainText()))
        restore(*after);
}

void GrowingTextEdit::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Undo)) {
        undoTyping();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redoTyping();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void GrowingTextEdit::contextMenuEvent(QContextMenuEvent *event) {
    // The menu is made for the place in the document under the pointer.
    QMenu *menu = createStandardContextMenu(
        event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    // The menu's Undo and Redo take back the user's steps, as the keys do.
    const auto retarget = [&](const char *name, bool available, void (GrowingTextEdit::*step)()) {
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(name));
        if (!action)
            return;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        action->setEnabled(available);
        connect(action, &QAction::triggered, this, step);
    };
    retarget("edit-undo", history_.canUndo(), &GrowingTextEdit::undoTyping);
    retarget("edit-redo", history_.canRedo(), &GrowingTextEdit::redoTyping);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

int GrowingTextEdit::lineHeight() const { return QFontMetrics(font()).lineSpacing(); }

int GrowingTextEdit::heightForWidth(int width) const {
    const int textWidth = std::max(1, width - 2 * horizontalPadding);
    int textHeight = 0;
    if (document()->textWidth() == textWidth) {
        textHeight = static_cast<int>(std::ceil(document()->documentLayout()->documentSize().height()));
    } else {
        // Measured on a copy: laying out the field's own document at another width would move
        // its text under the user's cursor.
        std::unique_ptr<QTextDocument> measured(document()->clone());
        measured->setTextWidth(textWidth);
        textHeight = static_cast<int>(std::ceil(measured->documentLayout()->documentSize().height()));
    }
    const int lines = std::clamp((textHeight + lineHeight() - 1) / lineHeight(), 1, maximumLines);
    const int shown = std::clamp(textHeight, lineHeight(), lines * lineHeight());
    return shown + 2 * verticalPadding;
}

QSize GrowingTextEdit::sizeHint() const { return {200, heightForWidth(width())}; }

QSize GrowingTextEdit::minimumSizeHint() const { return {50, lineHeight() + 2 * verticalPadding}; }

void GrowingTextEdit::focusInEvent(QFocusEvent *event) {
    QTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void GrowingTextEdit::focusOutEvent(QFocusEvent *event) {
    QTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void GrowingTextEdit::hideEvent(QHideEvent *event) {
    QTextEdit::hideEvent(event);
    // A hidden field stays the focus widget of its window (and of its list): the window's keys
    // would go on into the transcript it showed, unseen, or into the line its row is reused for,
    // and a list shown again would hand it the keyboard back. Hidden with its window (minimized),
    // it keeps the cursor.
    if (!event->spontaneous())
        clearFocus();
}

} // namespace quillon
