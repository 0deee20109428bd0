#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QList>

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
/// - a delivered segment the document no longer holds was deleted by the user and stays deleted;
/// - a text or speaker that differs from what was delivered is the user's and stays; times,
///   confidence and the untouched fields come from the result;
/// - a segment that stands for nothing delivered is new;
/// - a segment the user changed that the result no longer holds is kept, and so is a segment the
///   handler never delivered: what the user made is never dropped by a recognizer's revision.
/// The merged list is in start-time order. Plain data; used on one thread at a time.
class DeliveredSegments {
public:
    /// Start times of one segment in two results differ at most by this many seconds.
    static constexpr double startTimeTolerance = 0.25;

    /// The document's new segments for `result`, merged into `document` (its segments now); the
    /// result, with the identities it took, becomes what was delivered.
    std::vector<TranscriptSegment> merge(const std::vector<TranscriptSegment> &document,
                                         const QList<TranscriptSegment> &result);

    /// The segments last delivered, as the recognizer gave them (with the identities they took).
    const std::vector<TranscriptSegment> &segments() const { return delivered_; }

private:
    /// For each segment of `result`, the index in `delivered_` of the segment it stands for, or -1.
    std::vector<qsizetype> match(const QList<TranscriptSegment> &result) const;

    std::vector<TranscriptSegment> delivered_;
};

} // namespace quillon
