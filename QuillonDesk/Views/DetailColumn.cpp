/*
 * Switches a stack between the welcome view and the transcript view according to the model's
 * selection, and acts as the drop target that turns dragged local files into a model import.
 * refresh runs at construction and on every change to the documents or the selection. refreshing_
 * and refreshAgain_ make a change raised while a document is being shown loop once more instead of
 * recursing. The drop outline is a child laid over the whole column; it is resized on resize and
 * whenever a drag starts or ends.
 */
#include "QuillonDesk/Views/DetailColumn.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/DropHighlight.h"
#include "QuillonDesk/Views/FileDragRefusal.h"
#include "QuillonDesk/Views/TranscriptView.h"
#include "QuillonDesk/Views/WelcomeView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillon {

DetailColumn::DetailColumn(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("detailColumn"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    welcome_ = new WelcomeView(model_);
    transcript_ = new TranscriptView(model_);
    stack_->addWidget(welcome_);
    stack_->addWidget(transcript_);
    layout->addWidget(stack_);

    // Created after the stack, so it is the later child and draws above it; setDropTargeted raises
    // it again each time.
    highlight_ = new DropHighlight(this);
    highlight_->hide();

    connect(&model_, &AppModel::documentsChanged, this, &DetailColumn::refresh);
    connect(&model_, &AppModel::selectionChanged, this, &DetailColumn::refresh);
    refresh();
}

bool DetailColumn::isShowingTranscript() const { return stack_->currentWidget() == transcript_; }

void DetailColumn::refresh() {
    // Showing a document can change it (the views write through to the model), which asks for
    // another refresh: that one runs once this one is done.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        refreshAgain_ = false;
        // With no selection, or a selection that names no document, the welcome view shows.
        const TranscriptDocument *selected =
            model_.selection().isNull() ? nullptr : model_.document(model_.selection());
        if (selected) {
            // Another document's change leaves the shown one as it is: nothing to copy or redraw.
            const auto shown = transcript_->document();
            if (!shown || !(*shown == *selected))
                transcript_->setDocument(*selected);
            stack_->setCurrentWidget(transcript_);
        } else {
            stack_->setCurrentWidget(welcome_);
        }
    } while (refreshAgain_);
    refreshing_ = false;
}

QStringList DetailColumn::droppedFiles(const QList<QUrl> &urls) {
    QStringList files;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

void DetailColumn::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    highlight_->setGeometry(rect());
    highlight_->setVisible(targeted);
    highlight_->raise();
}

void DetailColumn::dragEnterEvent(QDragEnterEvent *event) {
    // A drag without files is not accepted, so the column takes no drop from it and shows no
    // outline.
    if (FileDragRefusal::carriesFiles(*event->mimeData())) {
        event->acceptProposedAction();
        setDropTargeted(true);
    }
}

void DetailColumn::dragLeaveEvent(QDragLeaveEvent *event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void DetailColumn::dropEvent(QDropEvent *event) {
    setDropTargeted(false);
    const QStringList files = droppedFiles(event->mimeData()->urls());
    // Accepted even when no local file is among the locations; importFiles then receives an empty
    // list.
    event->acceptProposedAction();
    // The import runs on the model's road; the drop returns at once.
    model_.importFiles(files);
}

void DetailColumn::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Keeps the outline covering the column as it resizes, including while it is hidden.
    highlight_->setGeometry(rect());
}

} // namespace quillon
