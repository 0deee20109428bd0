/*
 * A button at the foot of the sidebar whose click toggles live transcription in the model.
 * `refresh` rebuilds `appearance_` on each of three model signals, and copies its title, subtitle
 * and symbol into the button's text, its properties and its accessible name and description.
 * Painting reads only `appearance_`: a round badge with the tinted symbol, then a bold title over
 * a smaller subtitle. `sizeHint` measures the same two fonts.
 */
#include "QuillonDesk/Views/LiveControlView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace quillon {
namespace {

// Shared by `sizeHint` and `paintEvent`, so the hinted size fits the painted badge and text.
constexpr int badgeSize = 34;
constexpr int spacing = 10;
// The symbol's tints and the recording badge's fill stay fixed whatever the palette; the idle
// badge's fill uses the palette highlight.
const QColor red(0xFF, 0x3B, 0x30);
const QColor blue(0x0A, 0x84, 0xFF);

// Scales the point size by `factor` and optionally makes it demi-bold; the title uses 1.0 bold and
// the subtitle 0.85.
QFont scaled(QFont font, qreal factor, bool semibold = false) {
    font.setPointSizeF(font.pointSizeF() * factor);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

LiveControlView::LiveControlView(AppModel &model, QWidget *parent) : QAbstractButton(parent), model_(model) {
    setObjectName(QStringLiteral("liveControl"));
    setCursor(Qt::PointingHandCursor);
    // Focus comes from the Tab key only, so a mouse click leaves no focus ring.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { model_.toggleLiveTranscription(); });
    connect(&model_, &AppModel::liveRecordingChanged, this, &LiveControlView::refresh);
    connect(&model_, &AppModel::startingLiveChanged, this, &LiveControlView::refresh);
    connect(&model_, &AppModel::stoppingLiveChanged, this, &LiveControlView::refresh);
    refresh();
}

void LiveControlView::refresh() {
    appearance_ =
        LiveControlAppearance::of(model_.liveRecordingStatus(), model_.isStartingLive(), model_.isStoppingLive());
    // Disabled while a start or stop runs, so a click cannot toggle again mid-change.
    setEnabled(appearance_.isEnabled);
    setText(appearance_.title);
    setProperty("subtitle", appearance_.subtitle);
    setProperty(SymbolIcon::property, appearance_.symbol);
    setAccessibleName(appearance_.title);
    setAccessibleDescription(appearance_.subtitle);
    // A repaint is requested because `paintEvent` draws from `appearance_`, not from the button's
    // text.
    update();
}

QSize LiveControlView::sizeHint() const {
    const QFontMetrics title(scaled(font(), 1.0, true));
    const QFontMetrics subtitle(scaled(font(), 0.85));
    const int textWidth = std::max(title.horizontalAdvance(appearance_.title),
                                   subtitle.horizontalAdvance(appearance_.subtitle));
    // A title 100 pixels wide over a narrower subtitle asks for 34 + 10 + 100 = 144 wide. The
    // height is at least the badge's 34, or the two lines plus 2 pixels when taller.
    return {badgeSize + spacing + textWidth, std::max(badgeSize, title.height() + 2 + subtitle.height())};
}

void LiveControlView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.55);

    const QRect badge(0, (height() - badgeSize) / 2, badgeSize, badgeSize);
    QColor fill = appearance_.isRecording ? red : palette().color(QPalette::Highlight);
    // Only a faint tint of the colour fills the badge, so the full-colour symbol stands out on it.
    fill.setAlphaF(appearance_.isRecording ? 0.16f : 0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(badge);

    // The symbol, tinted: red "stop.fill" while recording, blue "mic.fill" otherwise.
    const QPixmap symbol = SymbolIcon::tinted(appearance_.symbol, 16, appearance_.isRecording ? red : blue);
    if (!symbol.isNull()) {
        // Centred by logical size: on a display with twice the pixel density, a pixmap 32 device
        // pixels wide counts as 16.
        const QSize logical = symbol.deviceIndependentSize().toSize();
        painter.drawPixmap(badge.center().x() - logical.width() / 2 + 1, badge.center().y() - logical.height() / 2 + 1,
                           symbol);
    }

    const int textLeft = badgeSize + spacing;
    const QFont titleFont = scaled(font(), 1.0, true);
    const QFont subtitleFont = scaled(font(), 0.85);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // The two lines plus the 2-pixel gap are centred as one block against the widget's height.
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    int y = (height() - textHeight) / 2;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(titleFont);
    painter.drawText(QRect(textLeft, y, width() - textLeft, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(appearance_.title, Qt::ElideRight, width() - textLeft));
    y += titleMetrics.height() + 2;
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(subtitleFont);
    painter.drawText(QRect(textLeft, y, width() - textLeft, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(appearance_.subtitle, Qt::ElideRight, width() - textLeft));
    if (hasFocus()) {
        // Drawn at full opacity, the focus ring stays plain even on a dimmed control.
        painter.setOpacity(1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

} // namespace quillon
