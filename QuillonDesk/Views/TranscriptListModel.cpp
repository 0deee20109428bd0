#include "QuillonDesk/Views/TranscriptListModel.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/ImportRoad.h"
#include "QuillonDesk/Views/SidebarRowText.h"

namespace quillon {

TranscriptListModel::TranscriptListModel(AppModel &model, QObject *parent) : QAbstractListModel(parent), model_(model) {
    // An edit in place is announced first for its document, then for the list.
    connect(&model_, &AppModel::documentChanged, this, [this](const QUuid &id) { changed_.insert(id); });
    connect(&model_, &AppModel::documentsChanged, this, [this] {
        if (changed_.isEmpty())
            matches_.clear();
        else
            for (const QUuid &id : std::as_const(changed_))
                matches_.remove(id);
        changed_.clear();
        refresh();
    });
    connect(&model_, &AppModel::searchTextChanged, this, &TranscriptListModel::refresh);
    connect(&model_, &AppModel::waitingImportsChanged, this, &TranscriptListModel::refresh);
    refresh();
}

TranscriptListModel::Row TranscriptListModel::rowFor(const TranscriptDocument &document) {
    return {document.id, document.title, document.createdAt, document.sourceKind, document.duration};
}

TranscriptListModel::Row TranscriptListModel::waitingRowFor(const QString &path) {
    Row row;
    row.title = ImportRoad::titleOf(path);
    row.sourceKind = ImportRoad::isMovie(path) ? TranscriptDocument::SourceKind::video
                                               : TranscriptDocument::SourceKind::audio;
    row.waiting = true;
    return row;
}

bool TranscriptListModel::matches(const TranscriptDocument &document) {
    const auto known = matches_.constFind(document.id);
    if (known != matches_.cend())
        return *known;
    ++searchTestCount_;
    const bool found = AppModel::documentMatches(document, matchedSearch_);
    matches_.insert(document.id, found);
    return found;
}

void TranscriptListModel::refresh() {
    // The documents are read in place and filtered by the model's own rule: a copy of every
    // transcript on each keystroke of an edit would cost more than the list itself.
    const QString &search = model_.searchText();
    if (search != matchedSearch_) {
        matches_.clear();
        matchedSearch_ = search;
    }
    std::vector<Row> rows;
    // A file chosen while an import runs shows at once, not only once its turn comes: else the
    // choice looks ignored. The last to be imported comes first, as its document will.
    const QStringList waiting = model_.waitingImports();
    for (auto path = waiting.crbegin(); path != waiting.crend(); ++path) {
        Row row = waitingRowFor(*path);
        if (search.isEmpty() || row.title.contains(search, Qt::CaseInsensitive))
            rows.push_back(std::move(row));
    }
    for (const TranscriptDocument &document : model_.documents())
        if (search.isEmpty() || matches(document))
            rows.push_back(rowFor(document));

    const bool sameDocuments =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(), [](const Row &a, const Row &b) { return a.isSameItem(b); });
    if (!sameDocuments) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index] == rows_[index])
            continue;
        rows_[index] = std::move(rows[index]);
        const QModelIndex changed = this->index(static_cast<int>(index));
        emit dataChanged(changed, changed);
    }
}

int TranscriptListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TranscriptListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case IdRole: return row.id;
    case CreatedAtRole: return row.createdAt;
    case SourceKindRole: return static_cast<int>(row.sourceKind);
    case DurationRole: return row.duration;
    case DetailRole:
        if (row.waiting)
            return QStringLiteral("Waiting to be transcribed");
        // Formatted when a row is drawn, not for every document on every change of the list.
        return SidebarRowText::detail(row.createdAt, row.duration);
    case SymbolRole: return SidebarRowText::symbol(row.sourceKind);
    case WaitingRole: return row.waiting;
    default: return {};
    }
}

Qt::ItemFlags TranscriptListModel::flags(const QModelIndex &index) const {
    // Asked for the root as well, which is no row.
    const bool waiting = index.isValid() && index.row() < rowCount() && rows_[static_cast<std::size_t>(index.row())].waiting;
    if (waiting)
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

QHash<int, QByteArray> TranscriptListModel::roleNames() const {
    return {{Qt::DisplayRole, "display"},      {IdRole, "id"},           {TitleRole, "title"},
            {CreatedAtRole, "createdAt"},     {SourceKindRole, "sourceKind"}, {DurationRole, "duration"},
            {DetailRole, "detail"},           {SymbolRole, "symbol"},   {WaitingRole, "waiting"}};
}

int TranscriptListModel::rowOf(const QUuid &id) const {
    if (id.isNull())
        return -1;
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (rows_[index].id == id)
            return static_cast<int>(index);
    return -1;
}

QUuid TranscriptListModel::idAt(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[static_cast<std::size_t>(row)].id : QUuid();
}

} // namespace quillon
