#include "QuillonDesk/Views/SheetSlot.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/PickerWheel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

namespace quillon {

SheetSlot::SheetSlot(AppModel &model, Kind kind, QWidget *window)
    : QObject(window), model_(model), kind_(kind), window_(window) {
    switch (kind_) {
    case Kind::summary: connect(&model_, &AppModel::summaryPresentedChanged, this, &SheetSlot::follow); break;
    case Kind::speechAudioExport:
        connect(&model_, &AppModel::speechAudioExportPresentedChanged, this, &SheetSlot::follow);
        break;
    case Kind::proofreading: connect(&model_, &AppModel::proofreadingPresentedChanged, this, &SheetSlot::follow); break;
    }
}

bool SheetSlot::isPresented() const {
    switch (kind_) {
    case Kind::summary: return model_.isSummaryPresented();
    case Kind::speechAudioExport: return model_.isSpeechAudioExportPresented();
    case Kind::proofreading: return model_.isProofreadingPresented();
    }
    return false;
}

void SheetSlot::setPresented(bool presented) {
    switch (kind_) {
    case Kind::summary: model_.setSummaryPresented(presented); break;
    case Kind::speechAudioExport: model_.setSpeechAudioExportPresented(presented); break;
    case Kind::proofreading: model_.setProofreadingPresented(presented); break;
    }
}

void SheetSlot::follow() {
    if (!isPresented()) {
        closeWhenNoDialogRuns();
        return;
    }
    if (sheet_)
        return;
    sheet_ = new QDialog(window_, Qt::Sheet);
    sheet_->setObjectName(kind_ == Kind::summary             ? QStringLiteral("summarySheet")
                          : kind_ == Kind::speechAudioExport ? QStringLiteral("speechAudioExportSheet")
                                                             : QStringLiteral("proofreadingSheet"));
    sheet_->setWindowModality(Qt::WindowModal);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->addActions(commands_);
    PickerWheel::guard(*sheet_);
    auto *layout = new QVBoxLayout(sheet_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content exists only for a selected document; without one the sheet stays empty.
    if (!model_.selection().isNull() && factory_)
        if (QWidget *content = factory_(model_, model_.selection()))
            layout->addWidget(content);
    // At least as large as its content asks: a sheet of fixed size is never cut to fit the screen.
    sheet_->setMinimumSize(layout->minimumSize().expandedTo(QSize(480, 320)));
    connect(sheet_, &QDialog::finished, this, [this] { setPresented(false); });
    sheet_->open();
}

void SheetSlot::closeWhenNoDialogRuns() {
    if (!sheet_)
        return;
    // A dialog opened over the sheet (a file panel, a question, an alert) runs its own event
    // loop, and its caller, often the sheet itself, goes on with the answer once it returns; a
    // sheet freed meanwhile would free the dialog under that loop. The sheet closes once the
    // dialog has gone, and the flag is read again then: the user may have asked for it again.
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || dialog == sheet_) {
        sheet_->close();
        return;
    }
    if (waitingFor_ == dialog)
        return;
    waitingFor_ = dialog;
    connect(dialog, &QObject::destroyed, this, [this] {
        waitingFor_ = nullptr;
        QTimer::singleShot(0, this, &SheetSlot::follow);
    });
}

} // namespace quillon
