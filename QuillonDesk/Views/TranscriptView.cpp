/*
 * Lays out the detail column from top to bottom: header, a media group with the video panel and
 * playback bar, the speaker legend, a divider, and a stack showing either the empty view or the
 * segment list. setDocument copies each document it receives into a shared pointer that it hands
 * to the children, and from that copy decides which parts show. It compares the copy with the
 * previous one to tell a switch of document from an update of the same one: only a switch resets
 * the title and expands the video. An update whose last segment changed scrolls the list to it
 * while that document is the one being recorded live.
 */
#include "QuillonDesk/Views/TranscriptView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/EmptyTranscriptView.h"
#include "QuillonDesk/Views/PlaybackBar.h"
#include "QuillonDesk/Views/SegmentListView.h"
#include "QuillonDesk/Views/SpeakerLegendView.h"
#include "QuillonDesk/Views/TranscriptHeader.h"
#include "QuillonDesk/Views/VideoReviewPanel.h"

#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillon {

TranscriptView::TranscriptView(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("transcriptView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new TranscriptHeader(model_);
    column->addWidget(header_);

    media_ = new QWidget;
    media_->setObjectName(QStringLiteral("mediaGroup"));
    auto *media = new QVBoxLayout(media_);
    media->setContentsMargins(0, 0, 0, 0);
    media->setSpacing(0);
    // The panel gets a callback into this view, so its button can scroll the list that this view
    // owns.
    videoPanel_ = new VideoReviewPanel(model_, [this] { revealCurrentSegment(); });
    media->addWidget(videoPanel_);
    playbackBar_ = new PlaybackBar(model_);
    media->addWidget(playbackBar_);
    column->addWidget(media_);

    legend_ = new SpeakerLegendView(model_);
    column->addWidget(legend_);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    body_ = new QStackedWidget;
    emptyView_ = new EmptyTranscriptView(model_);
    body_->addWidget(emptyView_);
    list_ = new SegmentListView(model_);
    body_->addWidget(list_);
    // Stretch 1 gives the stack all the height the parts above leave.
    column->addWidget(body_, 1);
}

void TranscriptView::setDocument(const TranscriptDocument &document) {
    const std::shared_ptr<const TranscriptDocument> previous = document_;
    document_ = std::make_shared<const TranscriptDocument>(document);
    // Also true for the first document, when there is no previous copy.
    const bool anotherDocument = !previous || previous->id != document.id;
    // Empty when there was no previous copy or it had no segments; in either case the list does
    // not follow.
    const std::optional<QUuid> previousLast =
        previous && !previous->segments.empty() ? std::optional(previous->segments.back().id) : std::nullopt;

    // The speakers are read once for the header's count and the legend.
    const QStringList speakers = document.speakers();
    header_->setDocument(document_, static_cast<int>(speakers.size()));
    if (anotherDocument)
        header_->setTitle(document.title);

    const bool hasMedia = document.sourceURL.has_value();
    const bool isVideo = hasMedia && document.sourceKind == TranscriptDocument::SourceKind::video;
    media_->setVisible(hasMedia);
    videoPanel_->setVisible(isVideo);
    // Switching to a video document opens the panel even if it was collapsed for the last one;
    // updates keep the user's choice.
    if (anotherDocument && isVideo)
        videoPanel_->setExpanded(true);
    if (isVideo)
        videoPanel_->setDocument(document_);
    if (hasMedia)
        playbackBar_->setDocument(document_);

    legend_->setVisible(!speakers.isEmpty());
    legend_->setSpeakers(speakers);

    emptyView_->setDocumentID(document.id);
    const bool showList = !document.segments.empty();
    if (showList)
        list_->setDocument(document_);
    body_->setCurrentWidget(showList ? static_cast<QWidget *>(list_) : emptyView_);
    // For example, the previous copy ending in segment A and this one in B scrolls to B, provided
    // this is the live document.
    if (showList && previousLast)
        followLiveRecording(previousLast);
}

bool TranscriptView::isShowingList() const { return body_->currentWidget() == list_; }

void TranscriptView::followLiveRecording(const std::optional<QUuid> &previousLast) {
    const QUuid last = document_->segments.back().id;
    // The same last segment means no new words came, so there is no scroll.
    if (last == previousLast)
        return;
    // Only the document being recorded follows its newest words.
    if (!model_.isRecordingLive() || model_.liveDocumentID() != document_->id)
        return;
    // Bottom places the newest row at the lower edge of the list.
    list_->scrollToSegment(last, SegmentListView::ScrollPosition::bottom, followScrollMilliseconds);
}

void TranscriptView::revealCurrentSegment() {
    if (!document_)
        return;
    const PlaybackService &playback = model_.playbackService();
    // Time 0 is used when the player holds another document or none.
    const double time = playback.loadedDocumentID() == document_->id ? playback.currentTime() : 0;
    const std::optional<TranscriptSegment> segment = document_->segmentAtTime(time);
    if (!segment)
        return;
    // A new id each time makes asking for the same segment twice count as two requests.
    scrollRequest_ = TranscriptScrollRequest{QUuid::createUuid(), segment->id};
    // The request is kept even while the empty view shows; only the scroll waits on the list.
    if (isShowingList())
        list_->scrollToSegment(segment->id, SegmentListView::ScrollPosition::center, requestedScrollMilliseconds);
}

} // namespace quillon
