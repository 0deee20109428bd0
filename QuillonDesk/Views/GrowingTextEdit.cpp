#include "QuillonDesk/Views/GrowingTextEdit.h"

#include "QuillonDesk/Views/FileDragRefusal.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QHideEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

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
    setViewportMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    viewport()->setAutoFillBackground(false);
    // A file dropped on a segment is an import, not text to paste.
    FileDragRefusal::install(viewport());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont text = font();
    text.setPixelSize(16);
    setFont(text);
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!showing_)
            emit edited(toPlainText());
        emit heightMayHaveChanged();
    });
}

void GrowingTextEdit::showText(const QString &text) {
    if (toPlainText() == text)
        return;
    showing_ = true;
    setPlainText(text);
    showing_ = false;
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
