#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace quillon {

class AppModel;
class BusyIndicator;
class SynchronizedVideoView;

/// The picture of a video transcript above its rows. It shows the playback service's player (so
/// picture, sound, position and highlighted row follow one clock), loads the document's media when
/// shown, asks the transcript view to reveal the row at the video's time, and can be collapsed
/// without stopping playback.
class VideoReviewPanel : public QWidget {
    Q_OBJECT
public:
    enum class Content { video, loading, missingFile };

    VideoReviewPanel(AppModel &model, std::function<void()> onRevealCurrentSegment, QWidget *parent = nullptr);

    /// Prepares the player when the document, or its media location, differs from the last one.
    void setDocument(std::shared_ptr<const TranscriptDocument> document);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    Content content() const { return content_; }
    bool isRevealEnabled() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void preparePlayer();
    void refresh();

    AppModel &model_;
    std::function<void()> onRevealCurrentSegment_;
    std::shared_ptr<const TranscriptDocument> document_;
    bool expanded_ = true;
    Content content_ = Content::missingFile;

    QPushButton *reveal_;
    QToolButton *collapse_;
    QWidget *box_;
    QStackedWidget *boxContent_;
    SynchronizedVideoView *video_;
    BusyIndicator *spinner_;
    QWidget *missing_;
    QVariantAnimation *slide_ = nullptr;
};

} // namespace quillon
