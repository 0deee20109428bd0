#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <vector>

namespace quillon {

/// Reads the store format all or nothing: one malformed document makes the whole read fail with
/// TranscriptStoreError (unreadable). Keys that name no field are ignored.
class TranscriptJSONDecoder {
public:
    std::vector<TranscriptDocument> decodeDocuments(const QByteArray &bytes) const;
    TranscriptDocument decodeDocument(const QByteArray &bytes) const;

    static TranscriptDocument documentFromObject(const nlohmann::json &object);
};

} // namespace quillon
