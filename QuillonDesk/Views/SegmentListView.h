#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace quillon {

class AppModel;
class SegmentRow;

/// The scrolling list of a transcript's segment rows. Rows are made only for the segments in and
/// near the visible area and are reused as the list scrolls, so a transcript of any length opens
/// at once: the list keeps one height per segment, measured when its row is first shown and
/// estimated before. Rows keep their identity (the segment's id) across changes of the document,
/// so a field being typed in keeps its cursor while the model saves each keystroke.
///
/// It also tints the row at the playback position, locks the texts of a document being recorded,
/// and scrolls to a segment on request (animated).
class SegmentListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ScrollPosition { center, bottom };

    static constexpr int horizontalPadding = 30;
    static constexpr int verticalPadding = 16;
    /// The divider under each row starts under the text column: the 88-point time column plus the
    /// row's 16-point gap.
    static constexpr int dividerInset = 104;

    explicit SegmentListView(AppModel &model, QWidget *parent = nullptr);

    /// Shows `document`'s segments in stored order. Rows of segments that stay are kept.
    void setDocument(std::shared_ptr<const TranscriptDocument> document);
    /// Scrolls so that the segment's row sits at the centre or the bottom of the visible area, over
    /// `milliseconds` (at once when 0). An id no row carries does nothing.
    void scrollToSegment(const QUuid &segmentID, ScrollPosition position, int milliseconds);
    bool isScrolling() const;

    int rowCount() const { return static_cast<int>(heights_.size()); }
    /// How many row widgets exist (bound to segments or kept for reuse).
    int madeRowCount() const { return static_cast<int>(rows_.size() + pool_.size()); }
    /// The bound row of the segment, or null when the segment has no row now.
    SegmentRow *rowFor(const QUuid &segmentID) const { return rows_.value(segmentID).row; }
    /// Where the segment's row lies in the viewport (it may lie outside it).
    QRect rowRect(const QUuid &segmentID) const;
    std::optional<QUuid> currentSegmentID() const { return current_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct BoundRow {
        SegmentRow *row = nullptr;
        int index = -1;
    };
    struct ScrollRequest {
        QUuid segmentID;
        ScrollPosition position;
        double startValue;
    };

    void layoutRows();
    void scheduleLayout();
    void recomputeOffsets();
    void updateScrollRange();
    int rowTop(int index) const { return verticalPadding + offsets_[static_cast<std::size_t>(index)]; }
    int slotHeight(int index) const { return heights_[static_cast<std::size_t>(index)]; }
    int contentHeight() const;
    int indexAt(int contentY) const;
    /// The position of the segment in the document, or -1.
    int indexOf(const QUuid &segmentID) const;
    /// Keeps the measured heights and the rows of the segments that stay when the document's
    /// segments change.
    void replaceSegments(const std::vector<TranscriptSegment> &previous, const std::vector<TranscriptSegment> &segments);
    int rowWidth() const;
    /// Binds a row to the segment at `index` (reusing its row when it has one) and measures it;
    /// returns how much the segment's height changed.
    int bindRow(int index);
    void releaseRowsOutside(int first, int last);
    void measureAround(int index, ScrollPosition position);
    int targetValue(const ScrollRequest &request) const;
    void setScrollValue(int value);
    void refreshHighlight();
    void refreshLock();
    int estimatedSlotHeight();

    AppModel &model_;
    std::shared_ptr<const TranscriptDocument> document_;
    /// One slot per segment: its row's height plus the divider.
    std::vector<int> heights_;
    /// offsets_[i] is the sum of the slots before segment i; one more entry for the end.
    std::vector<int> offsets_;
    /// The rows bound to segments, by segment id, with the segment's position.
    QHash<QUuid, BoundRow> rows_;
    std::vector<SegmentRow *> pool_;
    std::optional<QUuid> current_;
    bool textLocked_ = false;
    bool layingOut_ = false;
    bool layoutScheduled_ = false;
    int estimatedSlot_ = 0;

    QVariantAnimation *animation_;
    std::optional<ScrollRequest> request_;
};

} // namespace quillon
