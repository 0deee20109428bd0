/*
 * Shows a document's video above the playback bar: a header with a reveal button and a hide or
 * show toggle, then a fixed-height black box whose stack holds the player's video view, a spinner
 * or a missing-file notice. The playback service is asked to load the document's media only while
 * the panel is visible and the file exists, from setDocument when the id or source location
 * changes and from every showEvent. refresh, run after those and on every change of the service's
 * loaded document or player, picks the stack page and enables the reveal button. Collapsing
 * animates the box down to zero height and then hides it, without touching playback.
 */
#include "QuillonDesk/Views/VideoReviewPanel.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/PlaybackBarState.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "QuillonDesk/Views/SynchronizedVideoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace quillon {
namespace {

// The box's height when expanded, and the end value of the slide when it opens.
constexpr int boxHeight = 260;

} // namespace

VideoReviewPanel::VideoReviewPanel(AppModel &model, std::function<void()> onRevealCurrentSegment, QWidget *parent)
    : QWidget(parent), model_(model), onRevealCurrentSegment_(std::move(onRevealCurrentSegment)) {
    setObjectName(QStringLiteral("videoReviewPanel"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 0, 30, 12);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *title = new IconTextLabel(QStringLiteral("film"), QStringLiteral("Video – synchronized with the transcript"));
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    title->setTextFont(semibold);
    header->addWidget(title);
    header->addStretch(1);
    reveal_ = new QPushButton(QStringLiteral("Show Current Transcript Row"));
    reveal_->setObjectName(QStringLiteral("revealCurrentRowButton"));
    SymbolIcon::apply(reveal_, QStringLiteral("text.justify"));
    reveal_->setToolTip(QStringLiteral("Scroll to the transcript row matching the video's current time"));
    connect(reveal_, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and the button then does nothing.
        if (onRevealCurrentSegment_)
            onRevealCurrentSegment_();
    });
    header->addWidget(reveal_);
    collapse_ = new QToolButton;
    collapse_->setObjectName(QStringLiteral("collapseVideoButton"));
    collapse_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    collapse_->setAutoRaise(true);
    connect(collapse_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    header->addWidget(collapse_);
    column->addLayout(header);

    box_ = new QWidget;
    box_->setObjectName(QStringLiteral("videoBox"));
    box_->setFixedHeight(boxHeight);
    box_->setAutoFillBackground(true);
    QPalette black = box_->palette();
    black.setColor(QPalette::Window, Qt::black);
    box_->setPalette(black);
    auto *boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    // refresh picks a page by casting content_ to int, so the order the pages are added in here is
    // the order those values index.
    boxContent_ = new QStackedWidget;
    video_ = new SynchronizedVideoView;
    boxContent_->addWidget(video_);
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    spinner_ = new BusyIndicator(32);
    spinner_->setColor(Qt::white);
    loadingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    boxContent_->addWidget(loading);
    missing_ = new QWidget;
    auto *missingLayout = new QVBoxLayout(missing_);
    missingLayout->setSpacing(8);
    missingLayout->setAlignment(Qt::AlignCenter);
    QColor faded = Qt::white;
    faded.setAlphaF(0.75f);
    auto *missingIcon = new QLabel;
    missingIcon->setPixmap(SymbolIcon::tinted(QStringLiteral("film.fill"), 30, faded));
    missingLayout->addWidget(missingIcon, 0, Qt::AlignHCenter);
    auto *missingText = new QLabel(QStringLiteral("The video file could not be found"));
    QPalette white = missingText->palette();
    white.setColor(QPalette::WindowText, faded);
    missingText->setPalette(white);
    missingLayout->addWidget(missingText, 0, Qt::AlignHCenter);
    boxContent_->addWidget(missing_);
    boxLayout->addWidget(boxContent_);
    column->addWidget(box_);

    PlaybackService &playback = model_.playbackService();
    connect(&playback, &PlaybackService::loadedDocumentIDChanged, this, &VideoReviewPanel::refresh);
    connect(&playback, &PlaybackService::playerChanged, this, &VideoReviewPanel::refresh);
    // The first call creates the animation and sets the box's visibility at once, without sliding.
    setExpanded(true);
}

void VideoReviewPanel::setDocument(std::shared_ptr<const TranscriptDocument> document) {
    // Both documents must exist with the same id and the same source URL; every other case loads
    // the player again.
    const bool samePlace = document_ && document && document_->id == document->id &&
                           document_->sourceURL == document->sourceURL;
    document_ = std::move(document);
    if (!samePlace)
        preparePlayer();
    refresh();
}

void VideoReviewPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A panel that was hidden when its document came could not load it, because preparePlayer
    // needs it visible, so each show tries again.
    preparePlayer();
    refresh();
}

void VideoReviewPanel::preparePlayer() {
    // Loading never starts playback; the service returns at once when this media is loaded.
    if (document_ && isVisible() && PlaybackBarState::hasMediaFile(*document_))
        model_.playbackService().load(document_->id, *document_->sourceURL, document_->duration);
}

void VideoReviewPanel::setExpanded(bool expanded) {
    // The first call never returns here, since it must create the animation.
    if (expanded == expanded_ && slide_)
        return;
    expanded_ = expanded;
    // The box slides in from the top edge and back; collapsing only hides the picture, the
    // player goes on.
    if (!slide_) {
        slide_ = new QVariantAnimation(this);
        slide_->setDuration(200);
        slide_->setEasingCurve(QEasingCurve::InOutCubic);
        connect(slide_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &height) { box_->setFixedHeight(height.toInt()); });
        connect(slide_, &QVariantAnimation::finished, this, [this] { box_->setVisible(expanded_); });
        // The first state is set without a slide; the box still has the full height from the
        // constructor.
        box_->setVisible(expanded);
    } else {
        slide_->stop();
        // The box stays visible while it slides in either direction, so the shrinking can be seen;
        // the finished handler hides it when collapsed.
        box_->setVisible(true);
        // Starting from the present height lets a reversal midway go on from where it stopped,
        // such as from 130 back up to 260.
        slide_->setStartValue(box_->height());
        slide_->setEndValue(expanded ? boxHeight : 0);
        slide_->start();
    }
    collapse_->setText(expanded ? QStringLiteral("Hide Video") : QStringLiteral("Show Video"));
    SymbolIcon::apply(collapse_, expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
}

bool VideoReviewPanel::isRevealEnabled() const { return reveal_->isEnabled(); }

void VideoReviewPanel::refresh() {
    if (!document_)
        return;
    const PlaybackService &playback = model_.playbackService();
    // A file that exists shows the video once this document is loaded and a player exists, and the
    // spinner until then; a missing file shows the notice.
    const bool loaded = playback.loadedDocumentID() == document_->id;
    const bool available = PlaybackBarState::hasMediaFile(*document_);
    if (available && loaded && playback.player())
        content_ = Content::video;
    else if (available)
        content_ = Content::loading;
    else
        content_ = Content::missingFile;
    // The view is given no player unless its page is the one shown.
    video_->setPlayer(content_ == Content::video ? playback.player() : nullptr);
    boxContent_->setCurrentIndex(static_cast<int>(content_));
    // Reveal needs the player to hold this document, since its position is read as this document's
    // time, and at least one segment to scroll to.
    reveal_->setEnabled(loaded && !document_->segments.empty());
}

} // namespace quillon
