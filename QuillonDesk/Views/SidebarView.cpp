/*
 * Builds the sidebar column from top to bottom: a header, an Import button, a search field, a
 * section label, the transcript list and the live-recording control. The search field and the
 * list's current row mirror state held in AppModel both ways: user changes are written to the
 * model and model changes are shown back, with guards so neither side echoes its own change. The
 * row context menu copies or deletes one document, named by its ID.
 */
#include "QuillonDesk/Views/SidebarView.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/FileDragRefusal.h"
#include "QuillonDesk/Views/LiveControlView.h"
#include "QuillonDesk/Views/SidebarRowDelegate.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "QuillonDesk/Views/TranscriptListModel.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillon {

SidebarView::SidebarView(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sidebar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the application's icon and name.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("sidebarIcon"));
    // The application's window icon is used when one is set; otherwise a symbol is drawn at the
    // same 38 px size.
    const QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull())
        SymbolIcon::apply(icon, QStringLiteral("waveform.badge.mic"), 38);
    else
        icon->setPixmap(appIcon.pixmap(38, 38));
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    auto *name = new QLabel(QStringLiteral("Quillon"));
    QFont headline = name->font();
    headline.setWeight(QFont::DemiBold);
    name->setFont(headline);
    auto *tagline = new QLabel(QStringLiteral("Speech becomes text"));
    QFont caption = tagline->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    tagline->setFont(caption);
    tagline->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(name);
    names->addWidget(tagline);
    header->addLayout(names);
    header->addStretch();
    column->addLayout(header);

    import_ = new QPushButton(QStringLiteral("Import Media"));
    import_->setObjectName(QStringLiteral("importMediaButton"));
    SymbolIcon::apply(import_, QStringLiteral("plus"));
    import_->setDefault(true);
    import_->setMinimumHeight(import_->sizeHint().height() + 6);
    // The button only sets the model's importer flag; whatever presents the importer reacts to
    // that flag.
    connect(import_, &QPushButton::clicked, this, [this] { model_.setImporterPresented(true); });
    auto *importRow = new QHBoxLayout;
    importRow->setContentsMargins(12, 0, 12, 10);
    importRow->addWidget(import_);
    column->addLayout(importRow);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(QStringLiteral("Search transcript"));
    search_->setClearButtonEnabled(true);
    // The sidebar takes no files: one dropped on the search is not searched for either.
    FileDragRefusal::install(search_);
    search_->setText(model_.searchText());
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) { model_.setSearchText(text); });
    connect(&model_, &AppModel::searchTextChanged, this, [this] {
        // The comparison stops the echo of the field's own edit: calling setText with the same
        // text would still run and reset the cursor.
        if (search_->text() != model_.searchText())
            search_->setText(model_.searchText());
    });
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 8);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);

    auto *section = new QLabel(QStringLiteral("Transcripts"));
    section->setObjectName(QStringLiteral("transcriptsSection"));
    QFont sectionFont = section->font();
    sectionFont.setPointSizeF(sectionFont.pointSizeF() * 0.85);
    sectionFont.setWeight(QFont::DemiBold);
    section->setFont(sectionFont);
    section->setForegroundRole(QPalette::PlaceholderText);
    section->setContentsMargins(16, 4, 12, 4);
    column->addWidget(section);

    listModel_ = new TranscriptListModel(model_, this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("transcriptList"));
    list_->setModel(listModel_);
    list_->setItemDelegate(new SidebarRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // Uniform sizes let the list measure a single row, which holds because the delegate's height
    // does not depend on the row.
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    list_->setContentsMargins(6, 0, 6, 0);
    connect(list_, &QListView::customContextMenuRequested, this, &SidebarView::showRowMenu);
    // This fires when showSelection moves the current row as well; showingSelection_ keeps that
    // move from being written back to the model.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        // A waiting file has no transcript to show: the selection stays where the user is.
        if (showingSelection_ || !current.isValid() || listModel_->idAt(current.row()).isNull())
            return;
        model_.setSelection(listModel_->idAt(current.row()));
    });
    column->addWidget(list_, 1);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    liveControl_ = new LiveControlView(model_);
    auto *liveRow = new QHBoxLayout;
    liveRow->setContentsMargins(12, 12, 12, 12);
    liveRow->addWidget(liveControl_);
    column->addLayout(liveRow);

    // The list's current row shows the model's selection, also after the list was rebuilt.
    connect(&model_, &AppModel::selectionChanged, this, &SidebarView::showSelection);
    // A reset drops the view's selection, so it is applied again from the model.
    connect(listModel_, &QAbstractItemModel::modelReset, this, &SidebarView::showSelection);
    // Applied once here so the list starts on the model's current selection.
    showSelection();
}

void SidebarView::showSelection() {
    // The flag spans both selection calls so the currentRowChanged handler ignores them, and is
    // cleared before returning so later user clicks still reach the model.
    showingSelection_ = true;
    const int row = listModel_->rowOf(model_.selection());
    // A selected document that the search hides stays selected in the model; the list just
    // shows no selection.
    if (row < 0)
        list_->selectionModel()->clear();
    else
        list_->selectionModel()->setCurrentIndex(listModel_->index(row), QItemSelectionModel::ClearAndSelect);
    showingSelection_ = false;
}

void SidebarView::copyText(const QUuid &documentID) {
    // copyTranscriptToPasteboard works on the selection, so the document is selected first, which
    // also moves the list's current row to it through selectionChanged.
    model_.setSelection(documentID);
    model_.copyTranscriptToPasteboard();
}

void SidebarView::deleteDocument(const QUuid &documentID) {
    // An ID that no longer names a document is ignored; the model receives a copy of the document
    // rather than the pointer into its own storage.
    if (const TranscriptDocument *document = model_.document(documentID))
        model_.deleteDocuments(TranscriptDocument(*document));
}

void SidebarView::showRowMenu(const QPoint &position) {
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid())
        return;
    const QUuid id = listModel_->idAt(index.row());
    // A row of a file still waiting to import has a null ID and gets no menu.
    if (id.isNull())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("transcriptRowMenu"));
    // The menu deletes itself once closed, and the actions capture the document ID rather than the
    // index, so they still name the right document if the rows change while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QStringLiteral("Copy Text"));
    copy->setObjectName(QStringLiteral("copyTranscriptText"));
    connect(copy, &QAction::triggered, this, [this, id] { copyText(id); });
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteTranscript"));
    connect(remove, &QAction::triggered, this, [this, id] { deleteDocument(id); });
    // The position arrives in viewport coordinates, as a scroll area's customContextMenuRequested
    // gives it, so it is mapped from the viewport.
    menu->popup(list_->viewport()->mapToGlobal(position));
}

} // namespace quillon
