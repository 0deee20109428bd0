/*
 * Builds the Models tab around a ModelLibraryModel: a title and explanation, a scrolling list of
 * sections and rows, and a footer with the storage location and a "Checking models…" spinner. Each
 * changed signal from the model calls render. render rebuilds the row widgets only when the set of
 * rows differs; otherwise it pushes the new states into the existing rows. Row buttons forward to
 * the model's download, cancel, use and remove. Showing the tab calls appear and hiding it calls
 * disappear. When the model presents the speaker-model question, it opens as a message box and the
 * answer goes back to the model.
 */
#include "QuillonDesk/Settings/ModelLibraryView.h"

#include "QuillonDesk/Settings/ModelLibraryRow.h"
#include "QuillonDesk/Settings/SpeakerModelDownload.h"
#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/IconTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;

ModelLibraryView::ModelLibraryView(AppModel &model, QWidget *parent) : QWidget(parent), library_(model) {
    setObjectName(QStringLiteral("modelLibrary"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);
    auto *header = new QVBoxLayout;
    header->setSpacing(5);
    header->addWidget(SheetChrome::label(QStringLiteral("Local models"), TextStyle::title2));
    header->addWidget(SheetChrome::paragraph(
        QStringLiteral("Transcription, text AI, speaker detection, and neural speech synthesis run locally. Download "
                       "only the models you want to use."),
        TextStyle::body, Tint::secondary));
    column->addLayout(header);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("modelList"));
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    list_ = new QVBoxLayout(content);
    list_->setSpacing(2);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    IconTextLabel *folder = SheetChrome::tintedLabel(
        {library_.footerText(), QStringLiteral("internaldrive"), Tint::secondary}, TextStyle::caption);
    folder->setObjectName(QStringLiteral("storageFooter"));
    footer->addWidget(folder);
    footer->addStretch(1);
    checkingSpinner_ = new BusyIndicator(16);
    checkingSpinner_->setObjectName(QStringLiteral("checkingSpinner"));
    footer->addWidget(checkingSpinner_);
    checkingText_ = SheetChrome::label(QStringLiteral("Checking models…"), TextStyle::caption, Tint::secondary);
    checkingText_->setObjectName(QStringLiteral("checkingModels"));
    footer->addWidget(checkingText_);
    column->addLayout(footer);

    connect(&library_, &ModelLibraryModel::changed, this, &ModelLibraryView::render);
    connect(&library_, &ModelLibraryModel::speakerDownloadConfirmationChanged, this,
            &ModelLibraryView::followConfirmation);
    // Fills the list right away, so the view is complete before it is first shown.
    render();
}

QList<ModelLibraryRow *> ModelLibraryView::rows() const { return rows_; }

void ModelLibraryView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // render runs after appear, so any state that appear sets synchronously is already in the rows
    // shown.
    library_.appear();
    render();
}

void ModelLibraryView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    library_.disappear();
}

void ModelLibraryView::render() {
    // The layout key lists each section header and, for each row, its kind number and id. For
    // example, the neural engine gives "2:chatterbox", since Kind::neural is 2.
    const std::vector<ModelLibraryModel::Section> sections = library_.sections();
    QStringList layout;
    for (const auto &section : sections) {
        layout << section.header;
        for (const ModelLibraryRowState &row : section.rows)
            layout << QString::number(static_cast<int>(row.kind)) + QLatin1Char(':') + row.id;
    }
    // Progress reports arrive often: the rows are updated in place while the set of rows stays.
    if (layout != shownLayout_) {
        shownLayout_ = layout;
        // rows_ is emptied together with the list, so it never points at widgets that were taken
        // out.
        rows_.clear();
        SheetChrome::clear(list_);
        for (const auto &section : sections) {
            QLabel *header = SheetChrome::label(section.header, TextStyle::headline);
            header->setObjectName(QStringLiteral("sectionHeader"));
            header->setContentsMargins(4, 10, 4, 2);
            list_->addWidget(header);
            bool alternate = false;
            for (const ModelLibraryRowState &state : section.rows) {
                auto *row = new ModelLibraryRow(state);
                // Within each section the first row has no fill, and every second row after it
                // takes the alternate base colour.
                row->setAutoFillBackground(alternate);
                row->setBackgroundRole(QPalette::AlternateBase);
                alternate = !alternate;
                connect(row, &ModelLibraryRow::downloadRequested, &library_, &ModelLibraryModel::download);
                connect(row, &ModelLibraryRow::cancelRequested, &library_, &ModelLibraryModel::cancel);
                connect(row, &ModelLibraryRow::useRequested, &library_, &ModelLibraryModel::use);
                // Queued, so the removal, and any rebuild of the list it triggers, runs from the
                // event loop after the row's own signal emission has returned.
                connect(row, &ModelLibraryRow::deleteRequested, &library_, &ModelLibraryModel::remove,
                        Qt::QueuedConnection);
                list_->addWidget(row);
                rows_.append(row);
            }
        }
        // The stretch keeps the rows at the top when they do not fill the scroll area.
        list_->addStretch(1);
    } else {
        int index = 0;
        for (const auto &section : sections)
            for (const ModelLibraryRowState &state : section.rows)
                rows_[index++]->show(state);
    }
    // Re-read on every render, so the footer spinner and text follow the model's discovery state.
    const bool checking = library_.isDiscoveringModels();
    checkingSpinner_->setVisible(checking);
    checkingText_->setVisible(checking);
}

void ModelLibraryView::followConfirmation(bool presented) {
    // Ignores the model withdrawing the question, and any request while a box is still open.
    // confirmation_ becomes null on its own once the box deletes itself on close.
    if (!presented || confirmation_)
        return;
    QPushButton *download = nullptr;
    confirmation_ = SpeakerModelDownload::confirmation(this, download);
    connect(confirmation_, &QMessageBox::finished, this, [this, download] {
        // Only a click on the Download button counts as yes; any other way of closing the box
        // answers no.
        library_.answerSpeakerDownloadConfirmation(confirmation_ && confirmation_->clickedButton() == download);
    });
    confirmation_->open();
}

} // namespace quillon
