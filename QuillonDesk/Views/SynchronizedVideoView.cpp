#include "QuillonDesk/Views/SynchronizedVideoView.h"

#include "QuillonDesk/Services/Player.h"

#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace quillon {

SynchronizedVideoView::SynchronizedVideoView(QWidget *parent) : QVideoWidget(parent) {
    setObjectName(QStringLiteral("synchronizedVideo"));
    setAspectRatioMode(Qt::KeepAspectRatio);
}

void SynchronizedVideoView::setPlayer(Player *player) {
    player_ = player;
    auto *media = player ? qobject_cast<QMediaPlayer *>(player->videoSource()) : nullptr;
    if (media != output_) {
        // A player keeps drawing into its last output, so the old one is let go first.
        if (output_ && output_->videoOutput() == this)
            output_->setVideoOutput(nullptr);
        output_ = media;
        if (media)
            media->setVideoOutput(this);
    }
    // Without a player the last picture would stay in memory, with the decoder's buffer behind it,
    // for as long as the window lives.
    if (!media && videoSink()->videoFrame().isValid())
        videoSink()->setVideoFrame(QVideoFrame());
}

} // namespace quillon
