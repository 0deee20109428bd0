/*
 * One reusable row for a transcript segment. It holds a time button that starts playback at the
 * segment, a speaker badge with a menu, a growing text field that writes each edit to the model,
 * and copy and delete buttons shown while hovered. `bind` copies the ids and values the row needs
 * into fields, so its actions later use those fields. Rebinding to a different segment closes open
 * menus and popovers and starts the field's undo history over. `heightForWidth` and
 * `layoutChildren` use the same column widths, so the measured height matches the placed children.
 * Speaker actions capture ids when the menu is filled and do nothing unless that document is still
 * selected.
 */
#include "QuillonDesk/Views/SegmentRow.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/GrowingTextEdit.h"
#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SegmentRowState.h"
#include "QuillonDesk/Views/SpeakerBadgeButton.h"
#include "QuillonDesk/Views/SpeakerRenamePopover.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace quillon {
namespace {

// The gap between the time button and the badge. Both the height and the layout use it, so they
// agree.
constexpr int timeToBadge = 8;

// The button is made without a parent, and the caller sets one. Because it takes no focus,
// clicking it leaves keyboard focus where it was.
QToolButton *hoverButton(const char *id, const QString &symbol, const QString &toolTip) {
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(id));
    SymbolIcon::apply(button, symbol);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

SegmentRow::SegmentRow(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("segmentRow"));
    setAttribute(Qt::WA_Hover);

    time_ = new QToolButton(this);
    time_->setObjectName(QStringLiteral("segmentTimeButton"));
    time_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    time_->setAutoRaise(true);
    time_->setIconSize(QSize(8, 8));
    time_->setProperty(SymbolIcon::property, QStringLiteral("play.fill"));
    QFont monospace = time_->font();
    monospace.setFamily(QStringLiteral("monospace"));
    monospace.setStyleHint(QFont::Monospace);
    // The time font is 85% of the button's default size. For example, 13 points become 11.05.
    monospace.setPointSizeF(monospace.pointSizeF() * 0.85);
    time_->setFont(monospace);
    connect(time_, &QToolButton::clicked, this, &SegmentRow::play);

    speaker_ = new SpeakerBadgeButton(this);
    menu_ = new QMenu(speaker_);
    menu_->setObjectName(QStringLiteral("speakerMenu"));
    speaker_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &SegmentRow::fillSpeakerMenu);

    text_ = new GrowingTextEdit(this);
    text_->setObjectName(QStringLiteral("segmentTextField"));
    text_->setToolTip(QStringLiteral("Click the text to correct the transcript"));
    // Each keystroke is an edit of the stored transcript; nothing waits for Return or a pause.
    connect(text_, &GrowingTextEdit::edited, this, [this](const QString &text) {
        // The cached text is updated as well, so Copy returns what was typed even before the row
        // is bound again.
        segmentText_ = text;
        model_.updateSegmentText(text, segmentID_, documentID_);
    });
    // Forwarded so the list can schedule a new layout when the field wraps onto more or fewer
    // lines.
    connect(text_, &GrowingTextEdit::heightMayHaveChanged, this, &SegmentRow::heightMayHaveChanged);
    // Repaints the row so the field's background and focus border follow the focus.
    connect(text_, &GrowingTextEdit::focusChanged, this, [this] { update(); });

    copy_ = hoverButton("copySegmentButton", QStringLiteral("doc.on.doc"), QStringLiteral("Copy segment"));
    copy_->setParent(this);
    connect(copy_, &QToolButton::clicked, this, &SegmentRow::copyText);
    delete_ = hoverButton("deleteSegmentButton", QStringLiteral("trash"), QStringLiteral("Delete segment"));
    delete_->setParent(this);
    delete_->setIcon(SymbolIcon::tinted(QStringLiteral("trash"), 16, QColor(0xFF, 0x3B, 0x30)));
    connect(delete_, &QToolButton::clicked, this, &SegmentRow::deleteSegment);
    // Both buttons stay hidden until the pointer enters the row, but their room is always
    // reserved.
    copy_->hide();
    delete_->hide();
}

void SegmentRow::bind(const TranscriptDocument &document, const TranscriptSegment &segment) {
    // A row that has never been bound holds null ids, so its first bind always counts as a new
    // segment.
    const bool sameSegment = segment.id == segmentID_ && document.id == documentID_;
    documentID_ = document.id;
    sourceURL_ = document.sourceURL;
    duration_ = document.duration;
    segmentID_ = segment.id;
    startTime_ = segment.startTime;
    segmentText_ = segment.text;
    speakerName_ = segment.speaker;

    time_->setText(formatTimestamp(segment.startTime));
    time_->setToolTip(SegmentRowState::playToolTip(segment.startTime));
    // Without a media location the time button is disabled, and `play` would do nothing anyway.
    time_->setEnabled(sourceURL_.has_value());
    speaker_->setSpeaker(SegmentRowState::badgeName(segment.speaker));
    speaker_->setToolTip(PlainText::toolTip(SegmentRowState::badgeName(segment.speaker)));
    if (!sameSegment) {
        // What was opened for the previous segment must not go on over this one.
        menu_->close();
        if (popover_)
            popover_->close();
    }
    if (sameSegment) {
        // The same line, changed while the user may be typing in it: changed in place.
        text_->showText(segment.text);
    } else {
        // The field's undo steps are the previous segment's edits: undone here, they would write
        // into this segment (even when both read the same).
        text_->startOver(segment.text);
    }
    // A reused row may already lie under the pointer, so its hover state is read again instead of
    // carried over.
    if (!sameSegment)
        setHovering(underMouse());
    // The time colour also depends on `current_`, which the list sets separately through
    // `setCurrent`.
    refreshTimeColour();
    layoutChildren();
}

void SegmentRow::setCurrent(bool current) {
    // An unchanged value returns early, which avoids a recolour and a repaint.
    if (current == current_)
        return;
    current_ = current;
    refreshTimeColour();
    update();
}

void SegmentRow::setTextLocked(bool locked) { text_->setEnabled(!locked); }

// Focus is the test for editing. The list keeps such rows bound even when they scroll out of
// range.
bool SegmentRow::isEditingText() const { return text_->hasFocus(); }

void SegmentRow::refreshTimeColour() {
    const QColor colour = current_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    QPalette shade = time_->palette();
    shade.setColor(QPalette::ButtonText, colour);
    time_->setPalette(shade);
    time_->setIcon(SymbolIcon::tinted(QStringLiteral("play.fill"), 8, colour));
}

int SegmentRow::textWidthFor(int rowWidth) const {
    // The hover buttons' room is kept free at all times, so that showing them never reflows the text.
    const int buttons = copy_->sizeHint().width() + delete_->sizeHint().width() + 2 * spacing;
    // Narrow rows still get a field at least 60 pixels wide.
    return std::max(60, rowWidth - timeColumnWidth - spacing - buttons);
}

int SegmentRow::timeColumnHeight() const {
    return time_->sizeHint().height() + timeToBadge + speaker_->sizeHint().height();
}

int SegmentRow::heightForWidth(int width) const {
    // The row is as tall as the taller of the time column and the wrapped text, plus padding above
    // and below.
    const int content = std::max(timeColumnHeight(), text_->heightForWidth(textWidthFor(width)));
    return 2 * verticalPadding + content;
}

// Before the row has a width, it is measured as if 600 wide.
QSize SegmentRow::sizeHint() const { return {600, heightForWidth(width() > 0 ? width() : 600)}; }

void SegmentRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SegmentRow::layoutChildren() {
    const QSize timeSize = time_->sizeHint();
    // The time button and the badge are right-aligned within the time column.
    time_->setGeometry(timeColumnWidth - timeSize.width(), verticalPadding, timeSize.width(), timeSize.height());
    const QSize badgeSize = speaker_->sizeHint();
    speaker_->setGeometry(timeColumnWidth - badgeSize.width(), verticalPadding + timeSize.height() + timeToBadge,
                          badgeSize.width(), badgeSize.height());
    const int textLeft = timeColumnWidth + spacing;
    const int textWidth = textWidthFor(width());
    text_->setGeometry(textLeft, verticalPadding, textWidth, text_->heightForWidth(textWidth));
    int x = textLeft + textWidth + spacing;
    const QSize copySize = copy_->sizeHint();
    copy_->setGeometry(x, verticalPadding, copySize.width(), copySize.height());
    x += copySize.width() + spacing;
    delete_->setGeometry(x, verticalPadding, delete_->sizeHint().width(), delete_->sizeHint().height());
}

void SegmentRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The current segment gets a faint rounded tint in the highlight colour across the whole row.
    if (current_) {
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.075f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(rect(), 8, 8);
    }
    // The text field draws no background of its own: the row gives it one while it is hovered or
    // edited, and an accent border while it has the focus.
    const bool editing = text_->hasFocus();
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it draws sharp.
    const QRectF field = QRectF(text_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (editing || hovering_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(field, 7, 7);
    }
    if (editing) {
        QColor border = palette().color(QPalette::Highlight);
        border.setAlphaF(0.7f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(field, 7, 7);
    }
}

void SegmentRow::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void SegmentRow::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void SegmentRow::setHovering(bool hovering) {
    // An unchanged value returns early, so repeated enter events cost nothing.
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    copy_->setVisible(hovering);
    delete_->setVisible(hovering);
    update();
}

QMenu *SegmentRow::speakerMenu() {
    // Filled here as well, for callers that read the menu without opening it through
    // `aboutToShow`.
    fillSpeakerMenu();
    return menu_;
}

void SegmentRow::fillSpeakerMenu() {
    // The menu is rebuilt on each opening, so its names follow the current transcript.
    menu_->clear();
    // The menu acts on the segment it was opened for, whatever the row shows by the time a choice
    // is made (rows are reused as the list moves, also while a recording adds segments).
    const QUuid documentID = documentID_;
    const QUuid segmentID = segmentID_;
    const std::optional<QString> speakerName = speakerName_;
    // The names come from the selected document, the one the transcript view shows.
    const TranscriptDocument *selected = model_.selection().isNull() ? nullptr : model_.document(model_.selection());
    const QStringList names = selected ? selected->speakers() : QStringList();
    if (!names.isEmpty()) {
        menu_->addSection(QStringLiteral("Names in Transcript"));
        for (const QString &name : names) {
            // A "&" in a name is text, not a keyboard accelerator.
            QAction *choice = menu_->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
            choice->setObjectName(QStringLiteral("speakerName"));
            choice->setData(name);
            connect(choice, &QAction::triggered, this,
                    [this, documentID, segmentID, name] { assignSpeakerOf(documentID, segmentID, name); });
        }
    }
    menu_->addSection(QStringLiteral("Speaker ID"));
    for (const QString &label : SegmentRowState::speakerNumberChoices()) {
        QAction *choice = menu_->addAction(label);
        choice->setObjectName(QStringLiteral("speakerNumber"));
        choice->setData(label);
        connect(choice, &QAction::triggered, this,
                [this, documentID, segmentID, label] { assignSpeakerOf(documentID, segmentID, label); });
    }
    menu_->addSeparator();
    // The rename title may include the speaker's name, so any "&" in it is escaped the same way.
    QAction *rename = menu_->addAction(
        SegmentRowState::renameTitle(speakerName).replace(QLatin1Char('&'), QStringLiteral("&&")));
    rename->setObjectName(QStringLiteral("renameSpeaker"));
    connect(rename, &QAction::triggered, this,
            [this, documentID, speakerName] { startRenamingSpeakerOf(documentID, speakerName); });
    menu_->addSeparator();
    QAction *remove = menu_->addAction(QStringLiteral("Delete Segment"));
    remove->setObjectName(QStringLiteral("deleteSegment"));
    // Deleting uses the captured ids, so it removes the segment the menu was opened for.
    connect(remove, &QAction::triggered, this,
            [this, documentID, segmentID] { model_.deleteSegment(segmentID, documentID); });
}

SpeakerRenamePopover *SegmentRow::renamePopover() const {
    // A popover that has been made but closed reports null.
    return popover_ && popover_->isVisible() ? popover_ : nullptr;
}

void SegmentRow::play() {
    // Playback starts at this segment's start time, with the document's media location and stored
    // duration.
    if (sourceURL_)
        model_.playbackService().play(documentID_, *sourceURL_, duration_, startTime_);
}

void SegmentRow::copyText() { model_.clipboard().setText(segmentText_); }

void SegmentRow::deleteSegment() { model_.deleteSegment(segmentID_, documentID_); }

void SegmentRow::assignSpeaker(const QString &label) { assignSpeakerOf(documentID_, segmentID_, label); }

void SegmentRow::assignSpeakerOf(const QUuid &documentID, const QUuid &segmentID, const QString &label) {
    // The model assigns within the selected document: a choice made for another one is dropped.
    if (model_.selection() == documentID)
        model_.assignSpeaker(segmentID, label);
}

void SegmentRow::startRenamingSpeaker() { startRenamingSpeakerOf(documentID_, speakerName_); }

// The popover is made once per row and then reused. The rename callback checks the selection
// again, because it can change while the popover is open.
void SegmentRow::startRenamingSpeakerOf(const QUuid &documentID, const std::optional<QString> &speakerName) {
    if (model_.selection() != documentID)
        return;
    if (!popover_)
        popover_ = new SpeakerRenamePopover(this);
    const QString originalName = SegmentRowState::badgeName(speakerName);
    popover_->open(speaker_, SpeakerRenamePopover::Edge::trailing, originalName, speakerName.value_or(QString()),
                   [this, documentID, originalName](const QString &draft) {
                       // The model renames within the selected document.
                       if (model_.selection() == documentID)
                           model_.renameSpeaker(originalName, draft);
                   });
}

} // namespace quillon
