#pragma once

#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace quillon {

class AppModel;
class DropHighlight;
class TranscriptView;
class WelcomeView;

/// The right-hand column of the main window: the selected transcript, or the welcome view when
/// none is selected. It is the window's drop target for media files: while files are dragged over
/// it a dashed outline shows, and dropped files are handed to the model's import in their order.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    explicit DetailColumn(AppModel &model, QWidget *parent = nullptr);

    TranscriptView *transcriptView() const { return transcript_; }
    WelcomeView *welcomeView() const { return welcome_; }
    bool isShowingTranscript() const;
    /// A drag with file locations is over the column.
    bool isDropTargeted() const { return dropTargeted_; }

    /// The local files among dropped locations, in their order.
    static QStringList droppedFiles(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void setDropTargeted(bool targeted);

    AppModel &model_;
    QStackedWidget *stack_;
    WelcomeView *welcome_;
    TranscriptView *transcript_;
    DropHighlight *highlight_;
    bool dropTargeted_ = false;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};

} // namespace quillon
