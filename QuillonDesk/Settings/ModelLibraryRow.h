#pragma once

#include "QuillonDesk/Settings/ModelLibraryRowState.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quillon {

class BusyIndicator;
class IconTextLabel;

/// One row of the model library: its icon, title and badge, description, stage and error lines,
/// and the state area (progress with "Cancel", the installed state with "Use" and the delete menu,
/// or "Download"). It shows a ModelLibraryRowState and reports its buttons; it never changes its
/// state itself.
class ModelLibraryRow : public QWidget {
    Q_OBJECT
public:
    explicit ModelLibraryRow(const ModelLibraryRowState &state, QWidget *parent = nullptr);

    void show(const ModelLibraryRowState &state);
    const ModelLibraryRowState &state() const { return state_; }

signals:
    void downloadRequested(const ModelLibraryRowState &row);
    void cancelRequested(const ModelLibraryRowState &row);
    void useRequested(const ModelLibraryRowState &row);
    void deleteRequested(const ModelLibraryRowState &row);

private:
    ModelLibraryRowState state_;
    QLabel *icon_;
    QLabel *title_;
    QLabel *badge_;
    QLabel *description_;
    QLabel *secondDescription_;
    QLabel *stage_;
    QLabel *error_;
    QWidget *busy_;
    QProgressBar *progress_;
    QLabel *percent_;
    BusyIndicator *spinner_;
    QLabel *downloading_;
    QPushButton *cancel_;
    QWidget *installed_;
    QLabel *status_;
    IconTextLabel *selected_;
    QPushButton *use_;
    QToolButton *menu_;
    QAction *delete_;
    QPushButton *download_;
    QToolButton *trash_;
};

} // namespace quillon
