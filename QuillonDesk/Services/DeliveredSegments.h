#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillon {

/// What a recognizer's result handler last put into a document, kept so that the next result can
/// be merged into the document as the user has changed it since. A recognizer rebuilds the whole
/// transcript with every result, with new ids; laying it over the document would undo every
/// correction made while a long file is being transcribed.
///
/// Merging a result: each of its segments takes the identity of the delivered segment it stands
/// for, found by id, or else by the nearest start time within `startTimeTolerance` - never by
/// position, which shifts as soon as the user deletes one segment. Then:
/// - a segment the user left as it was delivered takes the result's text;
/// - a text or speaker that differs from what was delivered is the user's and stays; times,
///   confidence and the untouched fields come from the result. When the recognizer only went on
///   with the segment - its new text is the delivered one with words added at the end, as the
///   newest segment grows from one result to the next - the added words join the user's text;
///   when it revised words it had delivered, the user's text stays as it is;
/// - a delivered segment the document no longer holds was deleted by the user and stays deleted;
///   words the recognizer adds to it afterwards become a segment of their own, which goes on
///   growing with the recognizer's segment as any delivered segment does;
/// - a segment that stands for nothing delivered is new;
/// - a segment the user changed that the result no longer holds is kept, and so is a segment the
///   handler never delivered: what the user made is never dropped by a recognizer's revision;
/// - a speaker the user renamed in the whole document (`renameSpeaker`) keeps the new name on the
///   segments that arrive afterwards, as on those the rename found.
/// Words are compared as the recognizer's whitespace-separated words: added words start after a
/// word boundary, and spacing alone is no change. The merged list is in start-time order. Plain
/// data; used on one thread at a time.
class DeliveredSegments {
public:
    /// Start times of one segment in two results differ at most by this many seconds.
    static constexpr double startTimeTolerance = 0.25;

    /// The document's new segments for `result`, merged into `document` (its segments now); the
    /// result, with the identities it took, becomes what was delivered.
    std::vector<TranscriptSegment> merge(const std::vector<TranscriptSegment> &document,
                                         const QList<TranscriptSegment> &result);

    /// The segments last delivered, as the recognizer gave them (with the identities they took).
    std::vector<TranscriptSegment> segments() const;

    /// The user renamed the speaker `from` to `to` in the document (a blank name renames nothing):
    /// the recognizer's segments of a speaker shown as `from` are shown as `to` from now on.
    void renameSpeaker(const QString &from, const QString &to);

private:
    /// One segment of the last result and the document segment it fed.
    struct Delivery {
        /// The result's segment as the recognizer gave it, with the document segment's id.
        TranscriptSegment heard;
        /// How many of `heard`'s first words the user deleted with an earlier segment: the
        /// document segment holds only the words the recognizer added after them.
        qsizetype wordsDeleted = 0;
        /// The document segment's text as the recognizer gave it (`heard`'s, less the deleted
        /// words): a document segment whose text differs was changed by the user.
        QString text;
        /// Where the document segment starts.
        double startTime = 0;
    };

    /// For each segment of `result`, the index in `delivered_` of the segment it stands for, or -1.
    std::vector<qsizetype> match(const QList<TranscriptSegment> &result) const;

    /// The speaker the document shows for one the recognizer names: the recognizer's own unless
    /// the user renamed it.
    std::optional<QString> shownSpeaker(const std::optional<QString> &heard) const;

    std::vector<Delivery> delivered_;
    /// The user's names for the recognizer's speakers, by the recognizer's name.
    QHash<QString, QString> renames_;
};

} // namespace quillon
