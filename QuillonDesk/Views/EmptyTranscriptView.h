#pragma once

#include "QuillonDesk/Views/EmptyTranscriptState.h"

#include <QUuid>
#include <QWidget>

class QLabel;

namespace quillon {

class AppModel;
class BusyIndicator;

/// The list area of a transcript without segments: a spinner with the running work's headline
/// while the model is busy with the shown document, else "No Text Yet".
class EmptyTranscriptView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyTranscriptView(AppModel &model, QWidget *parent = nullptr);

    void setDocumentID(const QUuid &documentID);
    const EmptyTranscriptState &state() const { return state_; }

private:
    void refresh();

    AppModel &model_;
    QUuid documentID_;
    EmptyTranscriptState state_;
    QWidget *working_;
    BusyIndicator *spinner_;
    QLabel *headline_;
    QWidget *idle_;
};

} // namespace quillon
