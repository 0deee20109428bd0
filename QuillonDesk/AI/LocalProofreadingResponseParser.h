#pragma once

#include "QuillonDesk/AI/LocalProofreadingCorrection.h"

#include <QString>

#include <vector>

namespace quillon {

/// Reads the downloaded model's proofreading reply: one JSON object {"corrections":[{"index":
/// <integer>,"correctedText":<string>}, ...]}, possibly wrapped in a Markdown code fence or in
/// prose.
class LocalProofreadingResponseParser {
  public:
    /// The corrections in reply order. Throws ProofreadingError::emptyResponse for every reply
    /// without one usable object (one bad entry spoils the whole reply).
    static std::vector<LocalProofreadingCorrection> parse(const QString &reply);
};

} // namespace quillon
