#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace quillon {

class AppModel;
class EditableSpeakerBadge;

/// The strip under a transcript's header that lists its speakers as coloured badges; clicking one
/// renames that speaker in every segment of the selected document.
class SpeakerLegendView : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerLegendView(AppModel &model, QWidget *parent = nullptr);

    /// The names in order of first appearance. Badges are made anew only when the list changed.
    void setSpeakers(const QStringList &speakers);
    const QStringList &speakers() const { return speakers_; }
    const std::vector<EditableSpeakerBadge *> &badges() const { return badges_; }

private:
    AppModel &model_;
    QStringList speakers_;
    QHBoxLayout *badgeRow_;
    std::vector<EditableSpeakerBadge *> badges_;
};

} // namespace quillon
