#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QList>

namespace quillon {

/// Keeps rows, selection and speaker names stable while a transcript is rebuilt from successive
/// recognizer results: element i of `updated` takes the id and the speaker (an absent one too) of
/// element i of `previous` when there is one. Times, text and confidence stay those of `updated`;
/// the result has the length of `updated`.
QList<TranscriptSegment> carryOverSegmentIdentities(const QList<TranscriptSegment> &previous,
                                                    QList<TranscriptSegment> updated);

} // namespace quillon
