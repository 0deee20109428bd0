#include "QuillonDesk/Views/SynchronizedVideoView.h"

#include "QuillonDesk/Services/Player.h"

#include <QMediaPlayer>

namespace quillon {

SynchronizedVideoView::SynchronizedVideoView(QWidget *parent) : QVideoWidget(parent) {
    setObjectName(QStringLiteral("synchronizedVideo"));
    setAspectRatioMode(Qt::KeepAspectRatio);
}

void SynchronizedVideoView::setPlayer(Player *player) {
    player_ = player;
    auto *media = player ? qobject_cast<QMediaPlayer *>(player->videoSource()) : nullptr;
    if (media == output_)
        return;
    // A player keeps drawing into its last output, so the old one is let go first.
    if (output_ && output_->videoOutput() == this)
        output_->setVideoOutput(nullptr);
    output_ = media;
    if (media)
        media->setVideoOutput(this);
}

} // namespace quillon
