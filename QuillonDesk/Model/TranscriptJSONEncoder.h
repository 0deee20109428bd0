#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <vector>

namespace quillon {

/// Writes documents in the store format: pretty-printed UTF-8 JSON with sorted keys, whole-second
/// UTC dates, upper-case UUIDs and absent optionals left out. Throws TranscriptStoreError
/// (nonFiniteNumber) when a number cannot be written.
class TranscriptJSONEncoder {
public:
    QByteArray encode(const std::vector<TranscriptDocument> &documents) const;
    QByteArray encode(const TranscriptDocument &document) const;

    static nlohmann::json documentObject(const TranscriptDocument &document);
};

/// A fresh writer with the store's settings; one per use.
inline TranscriptJSONEncoder makeTranscriptJSONEncoder() { return {}; }

} // namespace quillon
