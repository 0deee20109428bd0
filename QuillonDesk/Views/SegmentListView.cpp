/*
 * Shows a transcript as a virtual list. One slot height per segment is kept in `heights_`, and
 * their running sums in `offsets_` map scroll positions to segment indices and back. `SegmentRow`
 * widgets exist only for segments in view plus an overscan; they are taken from `pool_` and
 * returned to it as the list moves. `setDocument` chooses between a full reset, an id-matched
 * update through `replaceSegments`, or a rebind in place, and then lays out. `layoutRows` measures
 * bound rows over several passes, shifting the scroll value when rows above the top change height.
 * Animated scrolls recompute their target on each frame. Playback and recording signals drive the
 * highlight and text lock of bound rows.
 */
#include "QuillonDesk/Views/SegmentListView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/GrowingTextEdit.h"
#include "QuillonDesk/Views/SegmentRow.h"
#include "QuillonDesk/Views/SegmentRowState.h"

#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace quillon {
namespace {

/// Rows made beyond each edge of the visible area, so that a small scroll shows ready rows.
constexpr int overscan = 2;
/// Layout passes per change: each pass measures the rows that came into view with the last one.
constexpr int maximumLayoutPasses = 4;

} // namespace

SegmentListView::SegmentListView(AppModel &model, QWidget *parent)
    : QAbstractScrollArea(parent), model_(model), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("segmentList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);

    // The animation yields a bare progress from 0 to 1. The scroll value is interpolated by hand
    // so that its end point may move during the animation.
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        if (!request_)
            return;
        // The target is asked again on every frame: rows measured on the way move it.
        const double t = progress.toDouble();
        // For example, a start of 100, a current target of 500 and t = 0.25 give 100 + 400 × 0.25
        // = 200.
        setScrollValue(static_cast<int>(request_->startValue + (targetValue(*request_) - request_->startValue) * t));
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // Lands on the target as it stands at the end. Clearing the request afterwards stops
        // layout passes from shifting its start value.
        if (request_)
            setScrollValue(targetValue(*request_));
        request_.reset();
    });

    // Playback time and the loaded document decide which segment is highlighted; the recording
    // state and live document decide whether texts are locked.
    PlaybackService &playback = model_.playbackService();
    connect(&playback, &PlaybackService::currentTimeChanged, this, &SegmentListView::refreshHighlight);
    connect(&playback, &PlaybackService::loadedDocumentIDChanged, this, &SegmentListView::refreshHighlight);
    connect(&model_, &AppModel::liveRecordingChanged, this, &SegmentListView::refreshLock);
    connect(&model_, &AppModel::liveDocumentIDChanged, this, &SegmentListView::refreshLock);
}

// The estimate is measured once from a row never bound to a segment, at a width of at least 400.
// It is cached and not measured again when the view is resized.
int SegmentListView::estimatedSlotHeight() {
    if (estimatedSlot_ == 0) {
        // A one-line row: the shortest a row can be, and what most segments of speech need.
        auto *prototype = new SegmentRow(model_, viewport());
        prototype->hide();
        connect(prototype, &SegmentRow::heightMayHaveChanged, this, &SegmentListView::scheduleLayout);
        // The added 1 is the divider line that each slot includes below its row.
        estimatedSlot_ = prototype->heightForWidth(std::max(400, rowWidth())) + 1;
        // The prototype joins the pool, so the first row bound later reuses it instead of making
        // another.
        pool_.push_back(prototype);
    }
    return estimatedSlot_;
}

void SegmentListView::setDocument(std::shared_ptr<const TranscriptDocument> document) {
    // `document` is dereferenced below without a check, so callers pass a non-null document; a
    // null current `document_` counts as a different document.
    const bool sameDocument = document_ && document && document_->id == document->id;
    const std::vector<TranscriptSegment> &segments = document->segments;
    // Rows are the same only when both lists hold the same ids in the same order.
    bool sameRows = sameDocument && segments.size() == document_->segments.size();
    for (std::size_t index = 0; sameRows && index < segments.size(); ++index)
        sameRows = document_->segments[index].id == segments[index].id;

    if (!sameDocument) {
        // Another transcript: nothing of the last one stays, and it opens at its top. Only as many
        // rows as are in sight are made, whatever its length.
        for (const BoundRow &bound : std::as_const(rows_)) {
            bound.row->hide();
            pool_.push_back(bound.row);
        }
        rows_.clear();
        // Every slot starts at the estimate; real heights replace it as rows are bound and
        // measured.
        heights_.assign(segments.size(), estimatedSlotHeight());
        document_ = std::move(document);
        recomputeOffsets();
        updateScrollRange();
        // A running scroll targets a segment of the previous transcript, so it is dropped before
        // the list jumps to the top.
        animation_->stop();
        request_.reset();
        setScrollValue(0);
    } else if (!sameRows) {
        // Keep the first visible segment where it is while rows come and go around it.
        std::optional<QUuid> anchor;
        int anchorShift = 0;
        if (!heights_.empty()) {
            // The anchor is the segment at the top edge and how far into it the view starts. For
            // example, a top of 130 with that row starting at 116 gives a shift of 14.
            const int top = verticalScrollBar()->value();
            const int first = indexAt(top);
            anchor = document_->segments[static_cast<std::size_t>(first)].id;
            anchorShift = top - rowTop(first);
        }
        // The previous document is kept alive here because `replaceSegments` reads its segment
        // ids.
        const std::shared_ptr<const TranscriptDocument> previous = std::exchange(document_, std::move(document));
        replaceSegments(previous->segments, document_->segments);
        recomputeOffsets();
        updateScrollRange();
        if (anchor) {
            const int index = indexOf(*anchor);
            // When the anchor segment was removed, the scroll value stays as the new range clamped
            // it.
            if (index >= 0)
                setScrollValue(rowTop(index) + anchorShift);
        }
    } else {
        // Same ids in the same order: only the document is swapped, and the rebind below carries
        // any changed text, speaker or time.
        document_ = std::move(document);
    }
    // Bound rows show the stored state; a field being typed in keeps its text and cursor.
    for (const BoundRow &bound : std::as_const(rows_))
        bound.row->bind(*document_, document_->segments[static_cast<std::size_t>(bound.index)]);
    refreshHighlight();
    refreshLock();
    layoutRows();
}

// For example, going from [a, b, c] to [a, b, c, d] gives a common prefix of 3, and only d gets
// the estimate. Going from [a, b, c] to [a, c] gives a prefix of 1, and c takes its old height
// from the hash.
void SegmentListView::replaceSegments(const std::vector<TranscriptSegment> &previous,
                                      const std::vector<TranscriptSegment> &segments) {
    // Segments are mostly appended (a live recording) or removed one at a time: the common
    // beginning keeps its heights as they are, the rest is matched by id.
    std::size_t common = 0;
    while (common < previous.size() && common < segments.size() && previous[common].id == segments[common].id)
        ++common;
    std::vector<int> heights(segments.size(), estimatedSlotHeight());
    // `heights_` still matches `previous` here, and `common` is at most its size, so the copy
    // stays in range.
    std::copy_n(heights_.begin(), common, heights.begin());
    // When either list ends within the common prefix, there is nothing left to match by id.
    if (common < segments.size() && common < previous.size()) {
        QHash<QUuid, int> previousHeights;
        previousHeights.reserve(static_cast<qsizetype>(previous.size() - common));
        for (std::size_t index = common; index < previous.size(); ++index)
            previousHeights.insert(previous[index].id, heights_[index]);
        for (std::size_t index = common; index < segments.size(); ++index)
            heights[index] = previousHeights.value(segments[index].id, heights[index]);
    }
    heights_ = std::move(heights);

    // Rows of segments that stay follow them to their new places; the others go to the pool.
    QHash<QUuid, BoundRow> rows;
    // The scan stops early once every old bound row has been found in the new list.
    for (std::size_t index = 0; index < segments.size() && rows.size() < rows_.size(); ++index) {
        const auto bound = rows_.constFind(segments[index].id);
        if (bound != rows_.cend())
            rows.insert(bound.key(), BoundRow{bound->row, static_cast<int>(index)});
    }
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        if (rows.contains(it.key()))
            continue;
        it->row->hide();
        pool_.push_back(it->row);
    }
    rows_ = std::move(rows);
}

// A bound row answers in constant time; any other segment needs a linear scan of the document.
int SegmentListView::indexOf(const QUuid &segmentID) const {
    if (const auto bound = rows_.constFind(segmentID); bound != rows_.cend())
        return bound->index;
    if (!document_)
        return -1;
    const auto &segments = document_->segments;
    const auto found = std::find_if(segments.begin(), segments.end(),
                                    [&](const TranscriptSegment &segment) { return segment.id == segmentID; });
    return found == segments.end() ? -1 : static_cast<int>(found - segments.begin());
}

// For example, heights [40, 60, 40] give offsets [0, 40, 100, 140]. The last entry is the total
// that `contentHeight` uses.
void SegmentListView::recomputeOffsets() {
    offsets_.resize(heights_.size() + 1);
    offsets_[0] = 0;
    for (std::size_t index = 0; index < heights_.size(); ++index)
        offsets_[index + 1] = offsets_[index] + heights_[index];
}

int SegmentListView::contentHeight() const { return 2 * verticalPadding + (offsets_.empty() ? 0 : offsets_.back()); }

void SegmentListView::updateScrollRange() {
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The maximum never goes below 0. For example, content of 500 in a viewport of 600 gives a
    // range of 0 to 0.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

// Returns -1 only for an empty list; any other position, inside the padding or past the end, is
// clamped to a valid index.
int SegmentListView::indexAt(int contentY) const {
    if (heights_.empty())
        return -1;
    const int y = contentY - verticalPadding;
    // The last segment whose slot starts at or above y.
    const auto found = std::upper_bound(offsets_.begin(), offsets_.end() - 1, y);
    const int index = static_cast<int>(found - offsets_.begin()) - 1;
    return std::clamp(index, 0, rowCount() - 1);
}

// Rows are never laid out narrower than 200, even in a very narrow viewport.
int SegmentListView::rowWidth() const { return std::max(200, viewport()->width() - 2 * horizontalPadding); }

void SegmentListView::setScrollValue(int value) { verticalScrollBar()->setValue(value); }

// `index` must be a valid segment index. A segment without a row gets a pooled or new one, bound
// and given the current highlight and lock; an already bound row is only measured again. For
// example, a stored estimate of 41 and a measurement of 81 return 40.
int SegmentListView::bindRow(int index) {
    const TranscriptSegment &segment = document_->segments[static_cast<std::size_t>(index)];
    // `value` returns a default `BoundRow` with a null row when the segment has none.
    SegmentRow *row = rows_.value(segment.id).row;
    if (!row) {
        if (pool_.empty()) {
            row = new SegmentRow(model_, viewport());
            // The height signal is connected once, when the row is made. Pooled rows keep that
            // connection through every reuse.
            connect(row, &SegmentRow::heightMayHaveChanged, this, &SegmentListView::scheduleLayout);
        } else {
            row = pool_.back();
            pool_.pop_back();
        }
        rows_.insert(segment.id, BoundRow{row, index});
        row->bind(*document_, segment);
        row->setCurrent(current_ == segment.id);
        row->setTextLocked(textLocked_);
        row->show();
    }
    const int height = row->heightForWidth(rowWidth()) + 1;
    const int change = height - heights_[static_cast<std::size_t>(index)];
    heights_[static_cast<std::size_t>(index)] = height;
    return change;
}

// A row whose field has the focus is kept even outside the range, so typing in it keeps its
// cursor. Passing (0, -1) releases every row except such a focused one.
void SegmentListView::releaseRowsOutside(int first, int last) {
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool keep = (it->index >= first && it->index <= last) || it->row->isEditingText();
        if (keep) {
            ++it;
            continue;
        }
        it->row->hide();
        pool_.push_back(it->row);
        // `erase` returns the next entry, so the loop goes on without skipping any.
        it = rows_.erase(it);
    }
}

void SegmentListView::layoutRows() {
    // Clearing the flag first stops a pending single-shot from laying out a second time.
    // `layingOut_` guards against re-entry through `setScrollValue` and `scrollContentsBy`.
    layoutScheduled_ = false;
    if (layingOut_)
        return;
    layingOut_ = true;
    if (!document_ || heights_.empty()) {
        releaseRowsOutside(0, -1);
        updateScrollRange();
        layingOut_ = false;
        viewport()->update();
        return;
    }
    int first = 0;
    int last = 0;
    // Each pass binds the rows in view with the current offsets. Height changes move the offsets,
    // which can bring new rows into view for the next pass. The loop ends when a pass changes
    // nothing, or after the pass limit.
    for (int pass = 0; pass < maximumLayoutPasses; ++pass) {
        const int top = verticalScrollBar()->value();
        first = std::max(0, indexAt(top) - overscan);
        last = std::min(rowCount() - 1, indexAt(top + viewport()->height()) + overscan);
        releaseRowsOutside(first, last);
        int changedAbove = 0;
        bool changed = false;
        for (int index = first; index <= last; ++index) {
            // Whether a row lies above the top is judged with the offsets from before its new
            // measurement.
            const bool above = rowTop(index) + slotHeight(index) <= top;
            const int change = bindRow(index);
            if (change != 0) {
                changed = true;
                if (above)
                    changedAbove += change;
            }
        }
        if (!changed)
            break;
        recomputeOffsets();
        updateScrollRange();
        // For example, a row above the view that grows by 40 moves the scroll value down 40, so
        // the rows on screen stay still.
        if (changedAbove != 0) {
            // Rows above the visible area grew or shrank: what the user sees stays where it is.
            if (request_)
                request_->startValue += changedAbove;
            // This change triggers `scrollContentsBy`, which skips layout while `layingOut_` is
            // set; the next pass reads the new value.
            setScrollValue(top + changedAbove);
        }
    }
    const int top = verticalScrollBar()->value();
    const int width = rowWidth();
    for (const BoundRow &bound : std::as_const(rows_))
        bound.row->setGeometry(horizontalPadding, rowTop(bound.index) - top, width, slotHeight(bound.index) - 1);
    layingOut_ = false;
    viewport()->update();
}

// Coalesces several height signals into one layout on the next turn of the event loop. The lambda
// checks the flag because a direct `layoutRows` in between has already cleared it.
void SegmentListView::scheduleLayout() {
    if (layoutScheduled_)
        return;
    layoutScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (layoutScheduled_)
            layoutRows();
    });
}

void SegmentListView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range is set first because the layout reads the scroll value, which this range clamps.
    updateScrollRange();
    layoutRows();
}

// Called by the scroll area when the scroll bar moves. Rows are placed again instead of the
// viewport's pixels being shifted.
void SegmentListView::scrollContentsBy(int, int) {
    if (!layingOut_)
        layoutRows();
}

void SegmentListView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Midlight));
    const int top = verticalScrollBar()->value();
    const int left = horizontalPadding + dividerInset;
    const int right = viewport()->width() - horizontalPadding;
    for (const BoundRow &bound : std::as_const(rows_)) {
        // A divider is drawn only under bound rows, on the last pixel of each slot, starting under
        // the text column.
        const int y = rowTop(bound.index) + slotHeight(bound.index) - 1 - top;
        painter.drawLine(left, y, right, y);
    }
}

QRect SegmentListView::rowRect(const QUuid &segmentID) const {
    const int index = indexOf(segmentID);
    // An id that is not in the document gives an empty rect.
    if (index < 0)
        return {};
    return {horizontalPadding, rowTop(index) - verticalScrollBar()->value(), rowWidth(), slotHeight(index) - 1};
}

void SegmentListView::measureAround(int index, ScrollPosition position) {
    // The rows that will be on screen around the target are measured first, so that the scroll
    // lands where it should without a correction at the end.
    const int reach = position == ScrollPosition::center ? viewport()->height() / 2 : viewport()->height();
    bool changed = false;
    int covered = 0;
    for (int before = index; before >= 0 && covered < reach; --before) {
        changed |= bindRow(before) != 0;
        covered += slotHeight(before);
    }
    covered = 0;
    for (int after = index + 1; position == ScrollPosition::center && after < rowCount() && covered < reach; ++after) {
        changed |= bindRow(after) != 0;
        covered += slotHeight(after);
    }
    // Rows bound here may lie outside the next layout's range and then return to the pool.
    if (changed) {
        recomputeOffsets();
        updateScrollRange();
    }
}

// For example, centring a row with top 416 and slot 81 (height 80) in a viewport of 600 gives 416
// + 40 − 300 = 156. Aligning the same row to the bottom gives 416 + 80 + 16 − 600 = −88, which is
// clamped to 0.
int SegmentListView::targetValue(const ScrollRequest &request) const {
    // Looked up on every frame: the segment may have moved (or gone) while the list scrolls.
    const int index = indexOf(request.segmentID);
    if (index < 0)
        return verticalScrollBar()->value();
    const int top = rowTop(index);
    const int height = slotHeight(index) - 1;
    const int viewportHeight = viewport()->height();
    const int wanted = request.position == ScrollPosition::center ? top + height / 2 - viewportHeight / 2
                                                                  : top + height + verticalPadding - viewportHeight;
    return std::clamp(wanted, 0, verticalScrollBar()->maximum());
}

void SegmentListView::scrollToSegment(const QUuid &segmentID, ScrollPosition position, int milliseconds) {
    const int index = indexOf(segmentID);
    if (index < 0)
        return;
    // The start value is read after measuring, because measuring can change the range and clamp
    // the scroll bar.
    measureAround(index, position);
    animation_->stop();
    request_ = ScrollRequest{segmentID, position, static_cast<double>(verticalScrollBar()->value())};
    // A duration of 0 or less jumps straight to the target and lays out at once; no request is
    // left behind.
    if (milliseconds <= 0) {
        setScrollValue(targetValue(*request_));
        request_.reset();
        layoutRows();
        return;
    }
    animation_->setDuration(milliseconds);
    // Centring uses a smooth ease on both ends; following to the bottom eases out only.
    animation_->setEasingCurve(position == ScrollPosition::center ? QEasingCurve::InOutQuad : QEasingCurve::OutCubic);
    animation_->start();
}

bool SegmentListView::isScrolling() const { return animation_->state() == QAbstractAnimation::Running; }

// Only the rows of the previous and new current segments are touched. A row bound later gets its
// highlight from `current_` in `bindRow`.
void SegmentListView::refreshHighlight() {
    if (!document_)
        return;
    const PlaybackService &playback = model_.playbackService();
    const std::optional<QUuid> current =
        SegmentRowState::currentSegmentID(*document_, playback.loadedDocumentID(), playback.currentTime());
    if (current == current_)
        return;
    if (current_)
        if (SegmentRow *row = rowFor(*current_))
            row->setCurrent(false);
    current_ = current;
    if (current_)
        if (SegmentRow *row = rowFor(*current_))
            row->setCurrent(true);
}

void SegmentListView::refreshLock() {
    // The lock reaches bound rows here. `bindRow` applies `textLocked_` to each row it binds
    // later.
    const bool locked = document_ && SegmentRowState::isTextLocked(model_.liveRecordingStatus(),
                                                                   model_.liveDocumentID(), document_->id);
    if (locked == textLocked_)
        return;
    textLocked_ = locked;
    for (const BoundRow &bound : std::as_const(rows_))
        bound.row->setTextLocked(locked);
}

} // namespace quillon
