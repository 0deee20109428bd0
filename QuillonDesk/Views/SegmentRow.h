#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QMenu;
class QToolButton;

namespace quillon {

class AppModel;
class GrowingTextEdit;
class SpeakerBadgeButton;
class SpeakerRenamePopover;

/// One segment of the transcript list: its start time as a button that plays from there, the
/// speaker badge with its menu (assign, rename, delete), the text as a growing field that saves
/// every keystroke, and while the pointer is over it, Copy and Delete. The row of the playback
/// position is tinted. Every change goes straight into the model; the row keeps no edits.
///
/// Rows are reused: the list binds a row to another segment as it scrolls.
class SegmentRow : public QWidget {
    Q_OBJECT
public:
    explicit SegmentRow(AppModel &model, QWidget *parent = nullptr);

    /// Shows `segment` of `document`. When the row shows that segment already, its text field is
    /// changed in place: the cursor, the selection and the user's undo steps stay.
    void bind(const TranscriptDocument &document, const TranscriptSegment &segment);
    const QUuid &segmentID() const { return segmentID_; }

    /// The segment at the playback position: tinted, with the time in the accent colour.
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    /// While the shown document is recorded its texts cannot be edited.
    void setTextLocked(bool locked);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    bool isHovering() const { return hovering_; }
    bool isEditingText() const;

    QToolButton *timeButton() const { return time_; }
    SpeakerBadgeButton *speakerButton() const { return speaker_; }
    /// The speaker menu, filled afresh each time it opens (and by this call).
    QMenu *speakerMenu();
    GrowingTextEdit *textField() const { return text_; }
    QToolButton *copyButton() const { return copy_; }
    QToolButton *deleteButton() const { return delete_; }
    /// The rename form while it is open, else null.
    SpeakerRenamePopover *renamePopover() const;

    /// The row's actions, as its buttons and menu call them.
    void play();
    void copyText();
    void deleteSegment();
    void assignSpeaker(const QString &label);
    /// Opens the rename form for the segment's speaker ("Speaker" when it has none), starting from
    /// its name (empty when it has none).
    void startRenamingSpeaker();

    /// The row's fixed parts: padding above and below, the time column and the gaps.
    static constexpr int verticalPadding = 17;
    static constexpr int timeColumnWidth = 88;
    static constexpr int spacing = 16;

signals:
    /// The row may need another height (its text or its width changed).
    void heightMayHaveChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void fillSpeakerMenu();
    void assignSpeakerOf(const QUuid &documentID, const QUuid &segmentID, const QString &label);
    void startRenamingSpeakerOf(const QUuid &documentID, const std::optional<QString> &speakerName);
    void layoutChildren();
    void refreshTimeColour();
    int textWidthFor(int rowWidth) const;
    int timeColumnHeight() const;
    void setHovering(bool hovering);

    AppModel &model_;
    QUuid documentID_;
    std::optional<QUrl> sourceURL_;
    double duration_ = 0;
    QUuid segmentID_;
    double startTime_ = 0;
    QString segmentText_;
    std::optional<QString> speakerName_;
    bool current_ = false;
    bool hovering_ = false;

    QToolButton *time_;
    SpeakerBadgeButton *speaker_;
    QMenu *menu_;
    GrowingTextEdit *text_;
    QToolButton *copy_;
    QToolButton *delete_;
    SpeakerRenamePopover *popover_ = nullptr;
};

} // namespace quillon
