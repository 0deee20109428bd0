#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/TranscriptScrollRequest.h"

#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;

namespace quillon {

class AppModel;
class EmptyTranscriptView;
class PlaybackBar;
class SegmentListView;
class SpeakerLegendView;
class TranscriptHeader;
class VideoReviewPanel;

/// The detail column while a transcript is selected: its header, the video panel and playback bar
/// when it has media, the speaker legend when it names speakers, and the segment list (or the empty
/// view). It owns the title being edited and the last scroll request, keeps the newest segment in
/// sight while the microphone records, and scrolls to the row at the playback position on request.
class TranscriptView : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptView(AppModel &model, QWidget *parent = nullptr);

    /// Shows this copy of the document. Another document (by id) resets the title to its title.
    void setDocument(const TranscriptDocument &document);
    std::shared_ptr<const TranscriptDocument> document() const { return document_; }

    /// Scrolls the row of the segment at the playback position (time 0 when the player holds
    /// another document or none) to the centre of the list.
    void revealCurrentSegment();
    const std::optional<TranscriptScrollRequest> &scrollRequest() const { return scrollRequest_; }

    /// How long a requested scroll takes.
    static constexpr int requestedScrollMilliseconds = 250;
    static constexpr int followScrollMilliseconds = 200;

    TranscriptHeader *header() const { return header_; }
    VideoReviewPanel *videoPanel() const { return videoPanel_; }
    PlaybackBar *playbackBar() const { return playbackBar_; }
    SpeakerLegendView *legend() const { return legend_; }
    EmptyTranscriptView *emptyView() const { return emptyView_; }
    SegmentListView *list() const { return list_; }
    /// The list (not the empty view) is shown.
    bool isShowingList() const;

private:
    void followLiveRecording(const std::optional<QUuid> &previousLast);

    AppModel &model_;
    std::shared_ptr<const TranscriptDocument> document_;
    std::optional<TranscriptScrollRequest> scrollRequest_;

    TranscriptHeader *header_;
    QWidget *media_;
    VideoReviewPanel *videoPanel_;
    PlaybackBar *playbackBar_;
    SpeakerLegendView *legend_;
    QStackedWidget *body_;
    EmptyTranscriptView *emptyView_;
    SegmentListView *list_;
};

} // namespace quillon
