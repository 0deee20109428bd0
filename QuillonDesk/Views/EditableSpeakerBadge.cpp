/*
 * Draws one speaker as a clickable capsule: a pale tint of the speaker's colour, a full-colour
 * dot, the name elided to fit and a pencil symbol. `sizeHint` and `paintEvent` use the same
 * constants and the same reduced font, so the width asked for is the width the pieces are painted
 * into. A click runs `startRenaming`, which makes the popover once and reopens it below the badge
 * each time. Each opening passes the current name and the rename callback.
 */
#include "QuillonDesk/Views/EditableSpeakerBadge.h"

#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SpeakerColor.h"
#include "QuillonDesk/Views/SpeakerRenamePopover.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QPainter>

namespace quillon {
namespace {

// Shared by `sizeHint` and `paintEvent`: changing one value moves the painted pieces and the width
// asked for together.
constexpr int dotSize = 7;
constexpr int spacing = 5;
constexpr int pencilSize = 10;
constexpr int horizontalPadding = 9;
constexpr int verticalPadding = 5;

// The name's font is 85% of the widget's font, in demi-bold: a 12-point font becomes 10.2 points.
QFont badgeFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

EditableSpeakerBadge::EditableSpeakerBadge(const QString &speaker, std::function<void(const QString &)> onRename,
                                           QWidget *parent)
    : QAbstractButton(parent), speaker_(speaker), onRename_(std::move(onRename)) {
    setObjectName(QStringLiteral("speakerBadge"));
    setText(speaker);
    setCursor(Qt::PointingHandCursor);
    setToolTip(PlainText::toolTip(QStringLiteral("Rename ") + speaker));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A rename is never applied here: the new name reaches the owner only through `onRename_`,
    // which is handed to the popover on each opening.
    connect(this, &QAbstractButton::clicked, this, &EditableSpeakerBadge::startRenaming);
}

// `popover_` outlives a closing, so a closed or never-opened form reads as null here, not as the
// hidden widget.
SpeakerRenamePopover *EditableSpeakerBadge::popover() const { return isRenaming() ? popover_ : nullptr; }

bool EditableSpeakerBadge::isRenaming() const { return popover_ && popover_->isVisible(); }

void EditableSpeakerBadge::startRenaming() {
    // Parented to the badge, the popover is deleted with it and reused for every later opening.
    if (!popover_)
        popover_ = new SpeakerRenamePopover(this);
    // Each opening starts from the current name: a cancelled edit is forgotten.
    popover_->open(this, SpeakerRenamePopover::Edge::below, speaker_, speaker_, onRename_);
}

// Width is 18 + 7 + 5 + name advance + 2 + 5 + 10, that is the advance plus 47; a name 60 pixels
// wide asks for 107. Height is 10 plus the font's height.
QSize EditableSpeakerBadge::sizeHint() const {
    const QFontMetrics metrics(badgeFont(font()));
    // A little slack: drawn text may need a pixel more than its advance, and would then be cut.
    return {horizontalPadding * 2 + dotSize + spacing + metrics.horizontalAdvance(PlainText::singleLine(speaker_)) + 2 +
                spacing + pencilSize,
            verticalPadding * 2 + metrics.height()};
}

void EditableSpeakerBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = SpeakerColor::color(speaker_);
    QColor capsule = colour;
    capsule.setAlphaF(0.09f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(capsule);
    // A radius of half the height rounds both ends fully into a capsule.
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);

    int x = horizontalPadding;
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(x, (height() - dotSize) / 2.0, dotSize, dotSize));
    x += dotSize + spacing;

    const QFont font = badgeFont(this->font());
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    // The name gets whatever width the dot, pencil and paddings leave. At the hinted width this is
    // the advance plus 2; narrower, the name is elided on the right.
    const int textWidth = width() - x - spacing - pencilSize - horizontalPadding;
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(PlainText::singleLine(speaker_), Qt::ElideRight, textWidth));
    x += textWidth + spacing;
    const QPixmap pencil =
        SymbolIcon::tinted(QStringLiteral("pencil"), pencilSize, palette().color(QPalette::PlaceholderText));
    // The pencil ends `horizontalPadding` short of the right edge because the text slot took up
    // exactly the space left.
    painter.drawPixmap(x, (height() - pencilSize) / 2, pencil);
}

} // namespace quillon
