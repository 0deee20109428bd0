#pragma once

#include "QuillonDesk/Settings/ModelLibraryModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

class QVBoxLayout;

namespace quillon {

class BusyIndicator;
class ModelLibraryRow;

/// The Models tab: "Local models" with every model and engine in its section, and the footer
/// saying where they are kept and when the Whisper models are being checked. Showing the tab asks
/// for the Whisper models on offer again. Its logic is ModelLibraryModel's.
class ModelLibraryView : public QWidget {
    Q_OBJECT
public:
    explicit ModelLibraryView(AppModel &model, QWidget *parent = nullptr);

    ModelLibraryModel &libraryModel() { return library_; }
    /// The rows as shown, in order.
    QList<ModelLibraryRow *> rows() const;
    /// The speaker-model download question while it is shown, else null.
    QMessageBox *speakerDownloadConfirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    void followConfirmation(bool presented);

    ModelLibraryModel library_;
    QVBoxLayout *list_;
    QStringList shownLayout_;
    QList<ModelLibraryRow *> rows_;
    BusyIndicator *checkingSpinner_;
    QLabel *checkingText_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace quillon
