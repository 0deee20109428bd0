#pragma once

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

class QAction;
class QWidget;

namespace quillon {

class AppModel;

/// The place where one review sheet opens over the main window: while the model's flag for the
/// sheet is set, a window-modal sheet shows the content its factory makes for the selected
/// document (nothing while no document is selected); closing the sheet clears the flag. When the
/// flag is cleared while a modal dialog runs over the sheet, the sheet closes after that dialog.
class SheetSlot : public QObject {
    Q_OBJECT
public:
    enum class Kind { summary, speechAudioExport, proofreading };
    /// Makes the sheet's content for the selected document.
    using ContentFactory = std::function<QWidget *(AppModel &model, const QUuid &documentID)>;

    SheetSlot(AppModel &model, Kind kind, QWidget *window);

    void setContentFactory(ContentFactory factory) { factory_ = std::move(factory); }
    /// Keeps `command` at hand while the sheet is up: the sheet blocks the window whose menu
    /// holds it, so its shortcut works only through the sheet then. The command outlives the slot.
    void keepCommandAvailable(QAction *command) { commands_.append(command); }
    /// The open sheet, or null.
    QDialog *sheet() const { return sheet_; }
    Kind kind() const { return kind_; }

private:
    bool isPresented() const;
    void setPresented(bool presented);
    void follow();
    /// Closes the sheet now, or once the modal dialog running over it has gone.
    void closeWhenNoDialogRuns();

    AppModel &model_;
    Kind kind_;
    QWidget *window_;
    ContentFactory factory_;
    QList<QAction *> commands_;
    QPointer<QDialog> sheet_;
    /// The dialog over the sheet whose end the sheet's close waits for.
    QPointer<QWidget> waitingFor_;
};

} // namespace quillon
