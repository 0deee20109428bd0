#pragma once

#include <QString>

namespace quillon {

/// One entry of the downloaded model's proofreading reply: the line's index and its text.
struct LocalProofreadingCorrection {
    int index = 0;
    QString correctedText;
    bool operator==(const LocalProofreadingCorrection &) const = default;
};

} // namespace quillon
