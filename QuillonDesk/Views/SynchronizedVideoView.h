#pragma once

#include <QPointer>
#include <QVideoWidget>

class QMediaPlayer;

namespace quillon {

class Player;

/// Shows the picture of the playback service's player, whole and letterboxed at its own aspect
/// ratio, with no controls of its own.
class SynchronizedVideoView : public QVideoWidget {
    Q_OBJECT
public:
    explicit SynchronizedVideoView(QWidget *parent = nullptr);
    /// Draws `player`'s picture from now on (null: none). A player without video output is ignored.
    void setPlayer(Player *player);
    Player *player() const { return player_; }

private:
    Player *player_ = nullptr;
    QPointer<QMediaPlayer> output_;
};

} // namespace quillon
