#pragma once

#include <QWidget>

class QLineEdit;
class QListView;
class QPushButton;

namespace quillon {

class AppModel;
class LiveControlView;
class TranscriptListModel;

/// The left column of the main window: the application's name, "Import Media", the search field,
/// the "Transcripts" list whose selection is the model's selection, and the live control. Keeps no
/// state of its own: the list, its selection and the search text are the model's.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(AppModel &model, QWidget *parent = nullptr);

    QListView *list() const { return list_; }
    TranscriptListModel *listModel() const { return listModel_; }
    /// The row menu's two commands, also reached through the context menu.
    void copyText(const QUuid &documentID);
    void deleteDocument(const QUuid &documentID);

private:
    void showSelection();
    void showRowMenu(const QPoint &position);

    AppModel &model_;
    TranscriptListModel *listModel_;
    QListView *list_;
    QLineEdit *search_;
    QPushButton *import_;
    LiveControlView *liveControl_;
    bool showingSelection_ = false;
};

} // namespace quillon
