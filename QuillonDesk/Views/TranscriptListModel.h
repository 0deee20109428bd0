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
/// order. An adapter that keeps only what its rows show and brings itself up to date whenever the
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
    };

    explicit TranscriptListModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The row of the document, or -1 when it is not listed.
    int rowOf(const QUuid &id) const;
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
        bool operator==(const Row &other) const = default;
    };

    void refresh();
    /// Whether `document` matches the search text, tested again only when it may have changed.
    bool matches(const TranscriptDocument &document);
    static Row rowFor(const TranscriptDocument &document);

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
