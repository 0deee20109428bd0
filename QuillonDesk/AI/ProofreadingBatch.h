#pragma once

#include "QuillonDesk/Model/TranscriptSegment.h"

#include <vector>

namespace quillon {

/// One request's worth of transcript lines for proofreading.
struct ProofreadingBatch {
    struct Item {
        /// The segment's position among all of the document's segments (blank ones counted), so
        /// the indices of a batch may have gaps. The request numbers its lines with it and the
        /// reply names them by it.
        int index = 0;
        TranscriptSegment segment;
        bool operator==(const Item &) const = default;
    };

    std::vector<Item> items;
    bool operator==(const ProofreadingBatch &) const = default;
};

} // namespace quillon
