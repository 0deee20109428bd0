/*
 * Constructors that clean non-finite numbers so every segment can be encoded without error.
 */
#include "QuillonDesk/Model/TranscriptSegment.h"

#include "QuillonDesk/Model/FiniteNumbers.h"

namespace quillon {

TranscriptSegment::TranscriptSegment(QUuid id, double startTime, double endTime, QString text,
                                     std::optional<QString> speaker, std::optional<float> confidence)
    : id(id), startTime(finiteOrZero(startTime)), endTime(finiteOrZero(endTime)), text(std::move(text)),
      speaker(std::move(speaker)), confidence(finiteOrAbsent(confidence)) {}

// Draws a fresh random id on each call, so two segments built from identical arguments compare
// unequal under the defaulted operator==.
TranscriptSegment::TranscriptSegment(double startTime, double endTime, QString text, std::optional<QString> speaker,
                                     std::optional<float> confidence)
    : TranscriptSegment(QUuid::createUuid(), startTime, endTime, std::move(text), std::move(speaker), confidence) {}

} // namespace quillon
