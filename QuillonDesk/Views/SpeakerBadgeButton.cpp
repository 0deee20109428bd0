/*
 * Draws a speaker name as a pill-shaped badge tinted with the label's SpeakerColor, and sizes the
 * button to fit it. setSpeaker stores the name and asks for a new layout and a repaint. sizeHint
 * and paintEvent both work from that name and from the same reduced, semi-bold font, so the
 * measured width and the drawn text agree.
 */
#include "QuillonDesk/Views/SpeakerBadgeButton.h"

#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SpeakerColor.h"

#include <QPainter>

namespace quillon {
namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;
// The text area is capped at 72 px, so a badge is at most 72 + 2 × 8 = 88 px wide; longer names
// are elided in paintEvent.
constexpr int maximumTextWidth = 72;

QFont badgeFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

SpeakerBadgeButton::SpeakerBadgeButton(QWidget *parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("speakerMenuButton"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpeakerBadgeButton::setSpeaker(const QString &name) {
    // An unchanged name skips the relayout and the repaint.
    if (name == speaker_)
        return;
    speaker_ = name;
    setText(name);
    updateGeometry();
    update();
}

QSize SpeakerBadgeButton::sizeHint() const {
    const QFontMetrics metrics(badgeFont(font()));
    // A little slack: drawn text may need a pixel more than its advance, and would then be cut.
    const int textWidth =
        std::min(maximumTextWidth, metrics.horizontalAdvance(PlainText::singleLine(speaker_)) + 2);
    return {textWidth + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void SpeakerBadgeButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = SpeakerColor::color(speaker_);
    QColor capsule = colour;
    // The background is the speaker colour at 10% opacity, or 18% while hovered; the text is drawn
    // in the full colour.
    capsule.setAlphaF(underMouse() ? 0.18f : 0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(capsule);
    // A corner radius of half the height gives the rect round ends, a capsule.
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const QFont font = badgeFont(this->font());
    painter.setFont(font);
    painter.setPen(colour);
    const QRect text = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    // Drawn, never laid out as markup; a long name is cut with an ellipsis.
    painter.drawText(text, Qt::AlignCenter,
                     QFontMetrics(font).elidedText(PlainText::singleLine(speaker_), Qt::ElideRight, text.width()));
}

} // namespace quillon
