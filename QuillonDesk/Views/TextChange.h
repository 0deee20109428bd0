#pragma once

#include <QString>

namespace quillon {

/// How one text became another, as the one stretch that differs: from `position`, `removed`
/// characters of the old text gave way to `inserted` characters of the new one. The stretch is
/// the shortest one: what both texts begin with and end with lies outside it.
struct TextChange {
    qsizetype position = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;

    static TextChange between(const QString &before, const QString &after);

    /// Whether this change turns `before` into `after`: a change reported where it was made says
    /// which of two equal characters was typed, which comparing the texts cannot tell.
    bool turns(const QString &before, const QString &after) const;

    bool isEmpty() const { return removed == 0 && inserted == 0; }
    /// Only characters added at `position`, which is where `before` ended.
    bool appendsTo(const QString &before) const { return removed == 0 && position == before.size(); }
    /// Where a place in the old text lies in the new one: before the stretch it stays, after it
    /// it moves with the text that follows, inside it it keeps its offset, held inside the new
    /// stretch.
    qsizetype map(qsizetype place) const;
};

} // namespace quillon
