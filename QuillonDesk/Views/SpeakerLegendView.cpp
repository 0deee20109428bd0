/*
 * Builds the speaker strip once in the constructor: a caption, a scroll area holding a row of
 * badges, and a hint label. setSpeakers replaces every badge whenever the list differs. It wires
 * each badge so that renaming it calls the model's renameSpeaker with the name the badge was built
 * for, then fixes the strip's height to the badges' height.
 */
#include "QuillonDesk/Views/SpeakerLegendView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/EditableSpeakerBadge.h"
#include "QuillonDesk/Views/IconTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace quillon {

SpeakerLegendView::SpeakerLegendView(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("speakerLegend"));
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(30, 0, 30, 14);
    row->setSpacing(8);

    auto *title = new IconTextLabel(QStringLiteral("person.2"), QStringLiteral("Speakers"));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    title->setTextFont(caption);
    title->setColorRole(QPalette::PlaceholderText);
    row->addWidget(title);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("speakerBadges"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    badgeRow_ = new QHBoxLayout(strip);
    badgeRow_->setContentsMargins(0, 0, 0, 0);
    badgeRow_->setSpacing(8);
    // The stretch stays last and badges are inserted before it, so they pack to the left in list
    // order.
    badgeRow_->addStretch(1);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(scroll, 1);

    auto *hint = new QLabel(QStringLiteral("Click to rename"));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    hint->setFont(small);
    hint->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(hint);
}

void SpeakerLegendView::setSpeakers(const QStringList &speakers) {
    // With no badges the list is rebuilt even if it matches, so an empty list takes this path
    // every time; nothing is deleted then.
    if (speakers == speakers_ && !badges_.empty())
        return;
    speakers_ = speakers;
    // Later, not now: a badge may be the one whose rename brought the new list.
    for (EditableSpeakerBadge *badge : badges_) {
        badgeRow_->removeWidget(badge);
        badge->hide();
        badge->deleteLater();
    }
    badges_.clear();
    for (int index = 0; index < speakers.size(); ++index) {
        const QString name = speakers[index];
        // The lambda captures the old name by value, so a rename still names the label this badge
        // was made for even after speakers_ changes.
        auto *badge = new EditableSpeakerBadge(name, [this, name](const QString &newName) {
            model_.renameSpeaker(name, newName);
        });
        badgeRow_->insertWidget(index, badge);
        badges_.push_back(badge);
    }
    // The strip's height is taken from the first badge; with no speakers it collapses to zero
    // height.
    const int height = badges_.empty() ? 0 : badges_.front()->sizeHint().height();
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("speakerBadges")))
        scroll->setFixedHeight(height);
}

} // namespace quillon
