#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/PlaybackBarState.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace quillon {

class AppModel;
class IconTextLabel;

/// The transport strip of a transcript with media: play/pause, ten-second jumps, the position
/// slider with elapsed and total time, and the speed. It drives the model's one playback service
/// and loads this document into it before every action; without a media file it offers to
/// reconnect one instead.
class PlaybackBar : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackBar(AppModel &model, QWidget *parent = nullptr);

    void setDocument(std::shared_ptr<const TranscriptDocument> document);
    const PlaybackBarState &state() const { return state_; }

    /// The transport actions, as the buttons and the slider call them.
    void playOrPause();
    void jump(double seconds);
    void seekTo(double seconds);
    void setSpeed(int choiceIndex);

    /// Slider positions are whole milliseconds.
    static constexpr int sliderUnitsPerSecond = 1000;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void loadIfNeeded();

    AppModel &model_;
    std::shared_ptr<const TranscriptDocument> document_;
    PlaybackBarState state_;
    bool updatingSlider_ = false;

    QWidget *transport_;
    QToolButton *play_;
    QToolButton *back_;
    QLabel *elapsed_;
    QSlider *slider_;
    QLabel *total_;
    QToolButton *forward_;
    QComboBox *speed_;
    IconTextLabel *caption_;
    QWidget *captionRow_;
    QWidget *missingRow_;
    QLabel *preparation_;
    QLabel *error_;
};

} // namespace quillon
