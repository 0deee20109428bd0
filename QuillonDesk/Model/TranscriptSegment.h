#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quillon {

/// One time-coded stretch of a transcript, with its speaker when one is known.
struct TranscriptSegment {
    QUuid id = QUuid::createUuid();
    double startTime = 0;
    double endTime = 0;
    QString text;
    std::optional<QString> speaker;
    std::optional<float> confidence;

    TranscriptSegment() = default;
    /// Times that are not finite become 0 and a confidence that is not finite is dropped: a
    /// segment must always be storable, and the store cannot write such numbers.
    TranscriptSegment(QUuid id, double startTime, double endTime, QString text,
                      std::optional<QString> speaker = std::nullopt, std::optional<float> confidence = std::nullopt);
    TranscriptSegment(double startTime, double endTime, QString text,
                      std::optional<QString> speaker = std::nullopt, std::optional<float> confidence = std::nullopt);

    bool operator==(const TranscriptSegment &other) const = default;
};

} // namespace quillon
