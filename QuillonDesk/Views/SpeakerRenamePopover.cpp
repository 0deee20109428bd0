/*
 * Wraps a SpeakerRenameForm in a Qt::Popup frame, which closes on a click outside it. open stores
 * the save callback, primes the form and places the frame beside the anchor. A save hands the
 * draft to the callback once; a cancel just closes the frame.
 */
#include "QuillonDesk/Views/SpeakerRenamePopover.h"

#include "QuillonDesk/Views/SpeakerRenameForm.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace quillon {

SpeakerRenamePopover::SpeakerRenamePopover(QWidget *parent)
    : QFrame(parent, Qt::Popup), form_(new SpeakerRenameForm) {
    setObjectName(QStringLiteral("speakerRenamePopover"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    connect(form_, &SpeakerRenameForm::saved, this, [this](const QString &draft) {
        // Closed first: the rename rebuilds the views that own the anchor.
        auto onSave = std::move(onSave_);
        close();
        if (onSave)
            onSave(draft);
    });
    connect(form_, &SpeakerRenameForm::cancelled, this, &QWidget::close);
}

void SpeakerRenamePopover::open(QWidget *anchor, Edge edge, const QString &originalName, const QString &draft,
                                std::function<void(const QString &)> onSave) {
    onSave_ = std::move(onSave);
    form_->start(originalName, draft);
    adjustSize();
    // Global coordinates are needed because the popup is a top-level window. It opens 4 px below
    // the anchor's bottom-left corner, or 4 px right of its top-right corner.
    const QPoint corner = edge == Edge::below ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4))
                                              : anchor->mapToGlobal(QPoint(anchor->width() + 4, 0));
    move(corner);
    show();
    form_->field()->setFocus();
}

} // namespace quillon
