#pragma once

#include <QUuid>

namespace quillon {

/// A request to bring a segment's row to the centre of the transcript list. Each request has an
/// id of its own, so asking twice for the same segment scrolls twice.
struct TranscriptScrollRequest {
    QUuid id = QUuid::createUuid();
    QUuid segmentID;

    bool operator==(const TranscriptScrollRequest &other) const = default;
};

} // namespace quillon
