#pragma once

#include <QAbstractButton>

#include <functional>

namespace quillon {

class SpeakerRenamePopover;

/// One speaker of the legend: a dot in the speaker's colour, the name and a pencil in a pale
/// capsule. A click opens the rename form below it, starting from the current name.
class EditableSpeakerBadge : public QAbstractButton {
    Q_OBJECT
public:
    EditableSpeakerBadge(const QString &speaker, std::function<void(const QString &newName)> onRename,
                         QWidget *parent = nullptr);

    const QString &speaker() const { return speaker_; }
    /// The rename form while it is open, else null.
    SpeakerRenamePopover *popover() const;
    bool isRenaming() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startRenaming();

    QString speaker_;
    std::function<void(const QString &)> onRename_;
    SpeakerRenamePopover *popover_ = nullptr;
};

} // namespace quillon
