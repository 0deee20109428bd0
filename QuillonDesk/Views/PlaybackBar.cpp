/*
 * Builds the transport strip, the caption row, the missing-media row and the preparation and error
 * lines, and keeps them in step with the model's playback service. Every service signal, each
 * setDocument call and each showing of the bar leads to refresh, which derives a PlaybackBarState
 * from the document and the service and copies it into the widgets. User actions go the other way:
 * jump and seekTo first load the document through loadIfNeeded and then seek, play/pause hands id,
 * source and duration to togglePlayback, and the speed goes straight to the service.
 * updatingSlider_ keeps refresh's own slider changes from turning into seeks.
 */
#include "QuillonDesk/Views/PlaybackBar.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quillon {
namespace {

// Makes a flat symbol button with a tooltip; the play button turns the flat look off again
// afterwards.
QToolButton *transportButton(const char *id, const QString &symbol, const QString &toolTip) {
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(id));
    SymbolIcon::apply(button, symbol);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

// Time labels have a fixed width so the slider does not shift as the digits change: wide enough
// for "000:00" in the smaller monospace font plus two pixels, and never under 42.
QLabel *timeLabel(const char *id, Qt::Alignment alignment) {
    auto *label = new QLabel;
    label->setObjectName(QString::fromLatin1(id));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFixedWidth(std::max(42, QFontMetrics(font).horizontalAdvance(QStringLiteral("000:00")) + 2));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// The font comes in by value, so callers get a scaled copy and the widget's own font stays as it
// is.
QFont captionFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

PlaybackBar::PlaybackBar(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("playbackBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 12, 30, 12);
    column->setSpacing(8);

    transport_ = new QWidget;
    auto *row = new QHBoxLayout(transport_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The play button keeps a raised frame and a larger minimum size than the two jump buttons.
    play_ = transportButton("playPauseButton", QStringLiteral("play.fill"), QStringLiteral("Play"));
    play_->setAutoRaise(false);
    play_->setIconSize(QSize(16, 16));
    play_->setMinimumSize(34, 30);
    connect(play_, &QToolButton::clicked, this, &PlaybackBar::playOrPause);
    back_ = transportButton("jumpBackButton", QStringLiteral("gobackward.10"), QStringLiteral("Back 10 seconds"));
    connect(back_, &QToolButton::clicked, this, [this] { jump(-10); });
    elapsed_ = timeLabel("elapsedTime", Qt::AlignRight);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("positionSlider"));
    // Changes made by refresh set updatingSlider_ and cause no seek; a move by the user goes from
    // milliseconds to seconds, so 83500 seeks to 83.5.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!updatingSlider_)
            seekTo(static_cast<double>(value) / sliderUnitsPerSecond);
    });
    total_ = timeLabel("totalTime", Qt::AlignLeft);
    forward_ = transportButton("jumpForwardButton", QStringLiteral("goforward.10"), QStringLiteral("Forward 10 seconds"));
    connect(forward_, &QToolButton::clicked, this, [this] { jump(10); });
    speed_ = new QComboBox;
    speed_->setObjectName(QStringLiteral("speedPicker"));
    speed_->setToolTip(QStringLiteral("Speed"));
    speed_->setFixedWidth(82);
    for (const auto &choice : PlaybackBarState::speedChoices())
        speed_->addItem(QString::fromUtf8(choice.title));
    // activated fires only on the user's choice, not on the setCurrentIndex in refresh, so a
    // refresh never sets the rate.
    connect(speed_, &QComboBox::activated, this, &PlaybackBar::setSpeed);
    row->addWidget(play_);
    row->addWidget(back_);
    row->addWidget(elapsed_);
    row->addWidget(slider_, 1);
    row->addWidget(total_);
    row->addWidget(forward_);
    row->addWidget(speed_);
    column->addWidget(transport_);

    captionRow_ = new QWidget;
    auto *caption = new QHBoxLayout(captionRow_);
    caption->setContentsMargins(0, 0, 0, 0);
    caption_ = new IconTextLabel;
    caption_->setObjectName(QStringLiteral("playbackCaption"));
    caption_->setTextFont(captionFont(font()));
    caption_->setColorRole(QPalette::PlaceholderText);
    caption->addWidget(caption_);
    caption->addStretch(1);
    auto *hint = new QLabel(QStringLiteral("Click a timecode to play from that point"));
    hint->setFont(captionFont(font()));
    hint->setForegroundRole(QPalette::PlaceholderText);
    caption->addWidget(hint);
    column->addWidget(captionRow_);

    missingRow_ = new QWidget;
    missingRow_->setObjectName(QStringLiteral("missingMediaRow"));
    auto *missing = new QHBoxLayout(missingRow_);
    missing->setContentsMargins(0, 0, 0, 0);
    auto *missingText = new IconTextLabel(QStringLiteral("exclamationmark.triangle"),
                                          QStringLiteral("The associated media file could not be found."));
    missingText->setColor(QColor(0xFF, 0x95, 0x00));
    missing->addWidget(missingText);
    missing->addStretch(1);
    auto *reconnect = new QPushButton(QStringLiteral("Choose Media File…"));
    reconnect->setObjectName(QStringLiteral("reconnectMediaButton"));
    reconnect->setToolTip(QStringLiteral("Reconnect the original audio or video file"));
    // Reconnection goes through the model by the document's id; with no document set the click
    // does nothing.
    connect(reconnect, &QPushButton::clicked, this, [this] {
        if (document_)
            model_.reconnectMedia(document_->id);
    });
    missing->addWidget(reconnect);
    column->addWidget(missingRow_);

    preparation_ = new QLabel;
    preparation_->setObjectName(QStringLiteral("playbackPreparation"));
    preparation_->setFont(captionFont(font()));
    preparation_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(preparation_);

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("playbackError"));
    // The player's own description of the failure: shown as written.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(captionFont(font()));
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    error_->setPalette(red);
    column->addWidget(error_);

    // Any change the service reports redraws the whole bar through refresh, whichever document the
    // service has loaded.
    PlaybackService &playback = model_.playbackService();
    connect(&playback, &PlaybackService::loadedDocumentIDChanged, this, &PlaybackBar::refresh);
    connect(&playback, &PlaybackService::isPlayingChanged, this, &PlaybackBar::refresh);
    connect(&playback, &PlaybackService::currentTimeChanged, this, &PlaybackBar::refresh);
    connect(&playback, &PlaybackService::durationChanged, this, &PlaybackBar::refresh);
    connect(&playback, &PlaybackService::errorMessageChanged, this, &PlaybackBar::refresh);
    connect(&playback, &PlaybackService::playbackRateChanged, this, &PlaybackBar::refresh);
    connect(&playback, &PlaybackService::isPreparingChanged, this, &PlaybackBar::refresh);
}

// Setting a document redraws at once; the bar shares ownership of the document.
void PlaybackBar::setDocument(std::shared_ptr<const TranscriptDocument> document) {
    document_ = std::move(document);
    refresh();
}

void PlaybackBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The media file may have gone (or come back) while the bar was out of sight.
    refresh();
}

void PlaybackBar::refresh() {
    // Before a document is set nothing is derived, and the widgets keep the state they were built
    // with.
    if (!document_)
        return;
    state_ = PlaybackBarState::of(*document_, model_.playbackService());
    // Without media only the reconnect row shows; the transport and caption rows hide with their
    // controls.
    transport_->setVisible(state_.isMediaAvailable);
    captionRow_->setVisible(state_.isMediaAvailable);
    missingRow_->setVisible(!state_.isMediaAvailable);

    SymbolIcon::apply(play_, state_.playSymbol);
    play_->setToolTip(state_.playToolTip);
    elapsed_->setText(state_.elapsedText);
    total_->setText(state_.durationText);
    // Range and value are set under the flag so their valueChanged signals never seek. Seconds
    // become rounded milliseconds: 12.3456 s gives 12346.
    updatingSlider_ = true;
    slider_->setRange(0, static_cast<int>(std::llround(state_.sliderMaximum * sliderUnitsPerSecond)));
    // While the user drags, the thumb stays under the mouse instead of jumping to the playing
    // time.
    if (!slider_->isSliderDown())
        slider_->setValue(static_cast<int>(std::llround(state_.sliderPosition * sliderUnitsPerSecond)));
    updatingSlider_ = false;
    // A rate that matches none of the choices leaves the picker with no selection, index -1.
    speed_->setCurrentIndex(state_.speedIndex.value_or(-1));
    caption_->setSymbol(state_.captionSymbol);
    caption_->setText(state_.captionText);
    // An absent preparation text or error hides its label and clears the old text.
    preparation_->setVisible(state_.preparationText.has_value());
    preparation_->setText(state_.preparationText.value_or(QString()));
    error_->setVisible(state_.errorMessage.has_value());
    error_->setText(state_.errorMessage.value_or(QString()));
}

void PlaybackBar::loadIfNeeded() {
    // Without a source URL nothing is loaded; the seek that follows still goes to the service.
    if (document_ && document_->sourceURL)
        model_.playbackService().load(document_->id, *document_->sourceURL, document_->duration);
}

void PlaybackBar::playOrPause() {
    // Play/pause needs a media source; the service toggles playback for this document's id, source
    // and duration.
    if (!document_ || !document_->sourceURL)
        return;
    model_.playbackService().togglePlayback(document_->id, *document_->sourceURL, document_->duration);
}

void PlaybackBar::jump(double seconds) {
    loadIfNeeded();
    PlaybackService &playback = model_.playbackService();
    // Jumps are relative to the service's current time, so 42 s back ten seconds seeks to 32; the
    // sum is passed on unclamped.
    playback.seek(playback.currentTime() + seconds);
}

void PlaybackBar::seekTo(double seconds) {
    loadIfNeeded();
    model_.playbackService().seek(seconds);
}

void PlaybackBar::setSpeed(int choiceIndex) {
    const auto &choices = PlaybackBarState::speedChoices();
    // Indexes outside the choices, such as -1 for no selection, are ignored.
    if (choiceIndex >= 0 && static_cast<std::size_t>(choiceIndex) < choices.size())
        model_.playbackService().setPlaybackRate(choices[static_cast<std::size_t>(choiceIndex)].rate);
}

void PlaybackBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor tint = palette().color(QPalette::Highlight);
    // A faint highlight tint over the whole bar, with a Mid-colored line along its bottom edge.
    tint.setAlphaF(0.045f);
    painter.fillRect(rect(), tint);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace quillon
