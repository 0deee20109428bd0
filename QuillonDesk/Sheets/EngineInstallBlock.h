#pragma once

#include "QuillonDesk/Sheets/EngineInstallState.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillon {

class IconTextLabel;

/// The install block of a neural speech engine: the green installed label, or the description
/// with the download button, or the installation's progress and stage; and the service's last
/// error under it in every state.
class EngineInstallBlock : public QWidget {
    Q_OBJECT
public:
    explicit EngineInstallBlock(QWidget *parent = nullptr);

    void show(const EngineInstallState &state);

signals:
    void downloadRequested();

private:
    IconTextLabel *installed_;
    QLabel *description_;
    QPushButton *download_;
    QProgressBar *progress_;
    QLabel *stage_;
    IconTextLabel *error_;
};

} // namespace quillon
