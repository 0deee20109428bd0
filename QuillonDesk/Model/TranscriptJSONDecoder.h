#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quillon {

/// Reads the store format all or nothing: one malformed document makes the whole read fail with
/// TranscriptStoreError (unreadable). Keys that name no field are ignored.
class TranscriptJSONDecoder {
public:
    /// A store file read whole.
    struct StoreContents {
        std::vector<TranscriptDocument> documents;
        /// The first member, at any level that is read, that names no field of this version, as a
        /// path such as "[2].segments[0].words"; empty when there is none. Such a file was written
        /// by a newer version, and writing the documents back would drop what it added.
        std::string firstUnknownMember;
    };

    StoreContents decodeStore(const QByteArray &bytes) const;
    std::vector<TranscriptDocument> decodeDocuments(const QByteArray &bytes) const;
    TranscriptDocument decodeDocument(const QByteArray &bytes) const;

    static TranscriptDocument documentFromObject(const nlohmann::json &object);
};

} // namespace quillon
