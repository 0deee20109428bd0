#pragma once

#include <QToolButton>

namespace quillon {

/// A segment's speaker as a small capsule in the speaker's colour; it opens the speaker menu.
class SpeakerBadgeButton : public QToolButton {
    Q_OBJECT
public:
    explicit SpeakerBadgeButton(QWidget *parent = nullptr);

    /// The name shown ("Speaker" for a segment without one).
    void setSpeaker(const QString &name);
    const QString &speaker() const { return speaker_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString speaker_;
};

} // namespace quillon
