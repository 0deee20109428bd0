#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <vector>

namespace quillon {

class AppModel;

/// The sidebar's list of transcripts: the model's documents that match its search text, in stored
/// order, below the files that wait behind the running import (each stands where its document
/// will appear: a new document goes to the top). A waiting file's row can be neither selected nor
/// acted on: it has no transcript yet. An adapter that keeps only what its rows show and brings itself up to date whenever the
/// documents or the search text change: rows that stay get `dataChanged`, any other change resets.
/// While a search is active it remembers which documents match, so that an edit of one document
/// (every keystroke in a transcript) tests only that document against the search again.
class TranscriptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole,
        TitleRole,
        CreatedAtRole,
        SourceKindRole,
        DurationRole,
        /// "<day month> · <mm:ss>".
        DetailRole,
        /// The source icon's symbol name.
        SymbolRole,
        /// The row is a file waiting to be imported, not a document.
        WaitingRole,
    };

    explicit TranscriptListModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The row of the document, or -1 when it is not listed.
    int rowOf(const QUuid &id) const;
    /// The document of the row; null for a waiting file.
    QUuid idAt(int row) const;
    /// How many times a document's texts were read to test it against the search text.
    int searchTestCount() const { return searchTestCount_; }

private:
    struct Row {
        QUuid id;
        QString title;
        QDateTime createdAt;
        TranscriptDocument::SourceKind sourceKind = TranscriptDocument::SourceKind::audio;
        double duration = 0;
        bool waiting = false;
        bool operator==(const Row &other) const = default;
        bool isSameItem(const Row &other) const { return id == other.id && waiting == other.waiting; }
    };

    void refresh();
    /// Whether `document` matches the search text, tested again only when it may have changed.
    bool matches(const TranscriptDocument &document);
    static Row rowFor(const TranscriptDocument &document);
    static Row waitingRowFor(const QString &path);

    AppModel &model_;
    std::vector<Row> rows_;
    /// Whether each document matched `matchedSearch_`, for the documents unchanged since.
    QHash<QUuid, bool> matches_;
    QString matchedSearch_;
    /// Documents changed in place since the last refresh. A change of the list that names none
    /// (documents added, removed or replaced) tests every document again.
    QSet<QUuid> changed_;
    int searchTestCount_ = 0;
};

} // namespace quillon
