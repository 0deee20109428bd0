/*
 * Copies id and speaker by index from the previous segment list onto the updated one.
 */
#include "QuillonDesk/Services/SegmentIdentities.h"

namespace quillon {

QList<TranscriptSegment> carryOverSegmentIdentities(const QList<TranscriptSegment> &previous,
                                                    QList<TranscriptSegment> updated) {
    // Surplus previous segments are dropped; surplus updated ones keep their own id and speaker.
    const qsizetype shared = std::min(previous.size(), updated.size());
    for (qsizetype i = 0; i < shared; ++i) {
        updated[i].id = previous[i].id;
        updated[i].speaker = previous[i].speaker;
    }
    return updated;
}

} // namespace quillon
