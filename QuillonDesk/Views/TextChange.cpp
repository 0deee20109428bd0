/*
 * Describes one edit as a position plus removed and inserted counts, found by trimming the common
 * prefix and suffix of two strings. turns checks that a change really maps one string onto the
 * other, and map moves a cursor place across the edit.
 */
#include "QuillonDesk/Views/TextChange.h"

#include <QStringView>

#include <algorithm>

namespace quillon {

TextChange TextChange::between(const QString &before, const QString &after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The bound keeps the suffix from reusing prefix characters. "cat" to "cart" gives prefix 2
    // and suffix 1, so {2, 0, 1}; "aa" to "aaa" also gives {2, 0, 1}.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return {prefix, before.size() - prefix - suffix, after.size() - prefix - suffix};
}

bool TextChange::turns(const QString &before, const QString &after) const {
    if (position < 0 || removed < 0 || inserted < 0 || position + removed > before.size() ||
        after.size() != before.size() - removed + inserted)
        return false;
    return QStringView(before).left(position) == QStringView(after).left(position) &&
           QStringView(before).mid(position + removed) == QStringView(after).mid(position + inserted);
}

qsizetype TextChange::map(qsizetype place) const {
    if (place <= position)
        return place;
    if (place >= position + removed)
        return place - removed + inserted;
    // A place inside the removed span moves to at most the end of the inserted text.
    return std::min(place, position + inserted);
}

} // namespace quillon
