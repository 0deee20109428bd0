#pragma once

#include "QuillonDesk/Views/LiveControlAppearance.h"

#include <QAbstractButton>

namespace quillon {

class AppModel;

/// The large live button at the foot of the sidebar: a round badge, a title and a subtitle that
/// follow the model's live state. The whole rectangle takes clicks; a click asks the model to
/// start or stop live transcription and returns at once.
class LiveControlView : public QAbstractButton {
    Q_OBJECT
public:
    explicit LiveControlView(AppModel &model, QWidget *parent = nullptr);

    const LiveControlAppearance &appearance() const { return appearance_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &model_;
    LiveControlAppearance appearance_;
};

} // namespace quillon
