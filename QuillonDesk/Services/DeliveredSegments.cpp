#include "QuillonDesk/Services/DeliveredSegments.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <optional>

namespace quillon {

std::vector<qsizetype> DeliveredSegments::match(const QList<TranscriptSegment> &result) const {
    std::vector<qsizetype> matched(static_cast<std::size_t>(result.size()), -1);
    std::vector<bool> taken(delivered_.size(), false);

    QHash<QUuid, qsizetype> byID;
    for (std::size_t index = 0; index < delivered_.size(); ++index)
        byID.insert(delivered_[index].id, static_cast<qsizetype>(index));
    for (qsizetype index = 0; index < result.size(); ++index) {
        const auto found = byID.constFind(result[index].id);
        if (found != byID.constEnd() && !taken[static_cast<std::size_t>(*found)]) {
            matched[static_cast<std::size_t>(index)] = *found;
            taken[static_cast<std::size_t>(*found)] = true;
        }
    }

    // The rest by start time: the nearest delivered segment not yet taken, searched in a window
    // around the result's start (delivered segments ordered by start time).
    std::vector<std::size_t> byStart(delivered_.size());
    std::iota(byStart.begin(), byStart.end(), std::size_t{0});
    std::stable_sort(byStart.begin(), byStart.end(), [&](std::size_t left, std::size_t right) {
        return delivered_[left].startTime < delivered_[right].startTime;
    });
    for (qsizetype index = 0; index < result.size(); ++index) {
        if (matched[static_cast<std::size_t>(index)] >= 0)
            continue;
        const double start = result[index].startTime;
        auto candidate = std::lower_bound(byStart.begin(), byStart.end(), start - startTimeTolerance,
                                          [&](std::size_t delivered, double time) {
                                              return delivered_[delivered].startTime < time;
                                          });
        std::optional<std::size_t> nearest;
        for (; candidate != byStart.end() && delivered_[*candidate].startTime <= start + startTimeTolerance;
             ++candidate) {
            if (taken[*candidate])
                continue;
            if (!nearest || std::abs(delivered_[*candidate].startTime - start) <
                                std::abs(delivered_[*nearest].startTime - start))
                nearest = *candidate;
        }
        if (nearest) {
            matched[static_cast<std::size_t>(index)] = static_cast<qsizetype>(*nearest);
            taken[*nearest] = true;
        }
    }
    return matched;
}

std::vector<TranscriptSegment> DeliveredSegments::merge(const std::vector<TranscriptSegment> &document,
                                                        const QList<TranscriptSegment> &result) {
    const std::vector<qsizetype> matched = match(result);
    QHash<QUuid, const TranscriptSegment *> now;
    for (const auto &segment : document)
        now.insert(segment.id, &segment);

    std::vector<TranscriptSegment> delivered;
    delivered.reserve(static_cast<std::size_t>(result.size()));
    std::vector<TranscriptSegment> merged;
    merged.reserve(static_cast<std::size_t>(result.size()));
    std::vector<bool> standsInResult(delivered_.size(), false);
    for (qsizetype index = 0; index < result.size(); ++index) {
        TranscriptSegment segment = result[index];
        const qsizetype match = matched[static_cast<std::size_t>(index)];
        if (match < 0) {
            delivered.push_back(segment);
            merged.push_back(std::move(segment));
            continue;
        }
        const TranscriptSegment &before = delivered_[static_cast<std::size_t>(match)];
        standsInResult[static_cast<std::size_t>(match)] = true;
        segment.id = before.id;
        delivered.push_back(segment);
        const TranscriptSegment *current = now.value(before.id);
        if (!current)
            continue;
        if (current->text != before.text)
            segment.text = current->text;
        if (current->speaker != before.speaker)
            segment.speaker = current->speaker;
        merged.push_back(std::move(segment));
    }

    // What the result no longer holds but the user made: segments the user changed, and segments
    // that never came from this handler.
    QHash<QUuid, const TranscriptSegment *> wasDelivered;
    for (std::size_t index = 0; index < delivered_.size(); ++index)
        wasDelivered.insert(delivered_[index].id, &delivered_[index]);
    std::vector<TranscriptSegment> kept;
    for (const auto &segment : document) {
        const TranscriptSegment *before = wasDelivered.value(segment.id);
        if (!before) {
            kept.push_back(segment);
            continue;
        }
        const auto index = static_cast<std::size_t>(before - delivered_.data());
        if (!standsInResult[index] && (segment.text != before->text || segment.speaker != before->speaker))
            kept.push_back(segment);
    }
    delivered_ = std::move(delivered);
    if (kept.empty())
        return merged;
    std::stable_sort(kept.begin(), kept.end(), [](const TranscriptSegment &left, const TranscriptSegment &right) {
        return left.startTime < right.startTime;
    });
    std::vector<TranscriptSegment> ordered;
    ordered.reserve(merged.size() + kept.size());
    std::merge(merged.begin(), merged.end(), kept.begin(), kept.end(), std::back_inserter(ordered),
               [](const TranscriptSegment &left, const TranscriptSegment &right) {
                   return left.startTime < right.startTime;
               });
    return ordered;
}

} // namespace quillon
