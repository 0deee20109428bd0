#pragma once

#include <QObject>

class QMimeData;
class QWidget;

namespace quillon {

/// Makes a text field turn away drags that carry file locations, so that a file dropped on it
/// reaches the detail column behind it and is imported. Qt hands a drag to the deepest widget under
/// the pointer that takes drops, and a drag of files also reports their addresses as text: without
/// this, a text field takes the drop and pastes "file:///…" into a transcript, a title or the search.
/// Drags of plain text still reach the field.
class FileDragRefusal : public QObject {
    Q_OBJECT
public:
    /// Installs the refusal on `receiver`, the widget Qt delivers the field's drag events to (the
    /// viewport of a scrolling text field, the field itself otherwise). It lives as long as the
    /// receiver.
    static void install(QWidget *receiver);

    /// The drag carries at least one local file: the detail column takes it for an import.
    static bool carriesFiles(const QMimeData &data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace quillon
