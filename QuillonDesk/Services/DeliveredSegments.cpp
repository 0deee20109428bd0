/*
 * Merges each recognizer result into the document as the user has edited it. match pairs result
 * segments with the previous result's deliveries; merge then decides, pair by pair, whose text,
 * speaker and start time win, and weaves back in user-made segments the result dropped. merge
 * replaces delivered_ only at its end, so match and shownSpeaker see the previous result
 * throughout. renames_ is filled by renameSpeaker and read through shownSpeaker wherever a
 * recognizer speaker name reaches the document or is compared with it. Words are always compared
 * through wordsOf, so whitespace alone never counts as a change.
 */
#include "QuillonDesk/Services/DeliveredSegments.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <optional>

namespace quillon {
namespace {

// simplified() trims and collapses every whitespace run first, so "a  b\n" and "a b" both give [a,
// b]; a blank text gives an empty list.
QStringList wordsOf(const QString &text) { return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts); }

/// The words `now` adds at its end to `before`; none when `now` is not `before` with words added.
std::optional<QStringList> addedWords(const QStringList &before, const QStringList &now) {
    // Needs strictly more words and an identical prefix: before [a, b] with now [a, b, c] gives
    // [c]; now [a, b] or [a, x, c] gives none.
    if (now.size() <= before.size() || !std::equal(before.begin(), before.end(), now.begin()))
        return std::nullopt;
    return now.mid(before.size());
}

/// `text` followed by `words`, one blank between them.
QString withWords(const QString &text, const QStringList &words) {
    const QString added = words.join(QLatin1Char(' '));
    // isEmpty is tested before back(), which needs a character; "Hi" and "Hi " plus [there] both
    // give "Hi there".
    if (text.isEmpty() || text.back().isSpace())
        return text + added;
    return text + QLatin1Char(' ') + added;
}

} // namespace

std::vector<qsizetype> DeliveredSegments::match(const QList<TranscriptSegment> &result) const {
    // Every result segment starts unmatched (-1), and taken lets each delivered segment be claimed
    // once, so no two result segments map to one document segment.
    std::vector<qsizetype> matched(static_cast<std::size_t>(result.size()), -1);
    std::vector<bool> taken(delivered_.size(), false);

    // With a duplicated delivered id, the hash keeps the later index; a second result segment with
    // the same id finds it taken and falls to the time search.
    QHash<QUuid, qsizetype> byID;
    for (std::size_t index = 0; index < delivered_.size(); ++index)
        byID.insert(delivered_[index].heard.id, static_cast<qsizetype>(index));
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
        return delivered_[left].heard.startTime < delivered_[right].heard.startTime;
    });
    // Result segments are served in their own order, each taking the nearest free candidate, so an
    // earlier one can claim a segment a later one was closer to.
    for (qsizetype index = 0; index < result.size(); ++index) {
        if (matched[static_cast<std::size_t>(index)] >= 0)
            continue;
        const double start = result[index].startTime;
        // The first delivered start at or after start - tolerance: for start 10.0, delivered
        // starts in [9.75, 10.25] are scanned.
        auto candidate = std::lower_bound(byStart.begin(), byStart.end(), start - startTimeTolerance,
                                          [&](std::size_t delivered, double time) {
                                              return delivered_[delivered].heard.startTime < time;
                                          });
        std::optional<std::size_t> nearest;
        for (; candidate != byStart.end() && delivered_[*candidate].heard.startTime <= start + startTimeTolerance;
             ++candidate) {
            if (taken[*candidate])
                continue;
            // Strict < keeps the earlier-scanned of two equally near candidates; with the stable
            // sort, that is the earlier start or else the earlier delivery.
            if (!nearest || std::abs(delivered_[*candidate].heard.startTime - start) <
                                std::abs(delivered_[*nearest].heard.startTime - start))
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
    // Pointers into document, which outlives this function's use of them; a delivered id missing
    // here means the user deleted that segment.
    QHash<QUuid, const TranscriptSegment *> now;
    for (const auto &segment : document)
        now.insert(segment.id, &segment);

    std::vector<Delivery> delivered;
    delivered.reserve(static_cast<std::size_t>(result.size()));
    std::vector<TranscriptSegment> merged;
    merged.reserve(static_cast<std::size_t>(result.size()));
    std::vector<bool> standsInResult(delivered_.size(), false);
    for (qsizetype index = 0; index < result.size(); ++index) {
        TranscriptSegment segment = result[index];
        const qsizetype match = matched[static_cast<std::size_t>(index)];
        if (match < 0) {
            delivered.push_back(Delivery{segment, 0, segment.text, segment.startTime});
            segment.speaker = shownSpeaker(segment.speaker);
            merged.push_back(std::move(segment));
            continue;
        }
        const Delivery &before = delivered_[static_cast<std::size_t>(match)];
        standsInResult[static_cast<std::size_t>(match)] = true;
        // Taking the delivered id keeps the document segment's identity across results.
        segment.id = before.heard.id;
        const QStringList heardBefore = wordsOf(before.heard.text);
        const QStringList heardNow = wordsOf(segment.text);
        const std::optional<QStringList> added = addedWords(heardBefore, heardNow);

        // The recognizer's text for the document segment: all of the result's, or, for words that
        // followed a deleted segment, what follows the deleted words while the recognizer still
        // hears those as before. Once it does not, nothing tells which of its words are new: the
        // segment keeps its text, and the next result is compared with what was heard before.
        Delivery next{segment, before.wordsDeleted, segment.text, segment.startTime};
        // A segment fed only the words after a deletion keeps its split start. Example:
        // heardBefore [a, b, c], wordsDeleted 2, heardNow [a, b, c, d] gives text "c d"; heardNow
        // [x, b, c, d] keeps the old heard and text, so the next result is compared with [a, b,
        // c].
        if (before.wordsDeleted > 0) {
            next.startTime = before.startTime;
            const auto deletedEnd = heardBefore.begin() + before.wordsDeleted;
            if (heardNow.size() > before.wordsDeleted &&
                std::equal(heardBefore.begin(), deletedEnd, heardNow.begin())) {
                next.text = heardNow.mid(before.wordsDeleted).join(QLatin1Char(' '));
            } else {
                next.heard = before.heard;
                next.text = before.text;
            }
        }

        const TranscriptSegment *current = now.value(before.heard.id);
        if (!current) {
            // Deleted by the user: what was deleted stays deleted, and words heard after it start
            // a segment of their own, from where the deleted words ended.
            if (added) {
                TranscriptSegment rest = segment;
                rest.id = QUuid::createUuid();
                rest.speaker = shownSpeaker(segment.speaker);
                rest.text = added->join(QLatin1Char(' '));
                // Starts where the deleted segment ended, held within the result segment: ended
                // 4.0 and segment 3.0–6.0 gives 4.0; segment ending 3.5 gives 3.5; segment
                // starting 5.0 gives 5.0.
                rest.startTime = std::max(segment.startTime, std::min(before.heard.endTime, segment.endTime));
                // Counting every old word as deleted and carrying rest's id makes the next result
                // match rest by id and keep growing it.
                next = Delivery{segment, heardBefore.size(), rest.text, rest.startTime};
                next.heard.id = rest.id;
                merged.push_back(std::move(rest));
            }
            // Recorded even with no added words, so later results still match the deleted segment
            // and it stays out.
            delivered.push_back(std::move(next));
            continue;
        }
        segment.startTime = next.startTime;
        // A start carried from a split can lie after the result's end; the end is raised to it.
        segment.endTime = std::max(segment.endTime, segment.startTime);
        // Example: delivered "the cat", user wrote "The cat", heard now "the cat sat": the text
        // becomes "The cat sat".
        if (current->text == before.text)
            segment.text = next.text;
        else
            segment.text = added ? withWords(current->text, *added) : current->text;
        // A speaker other than the one shown on delivery is the user's and stays; otherwise the
        // result's speaker is shown through any rename.
        segment.speaker = current->speaker != shownSpeaker(before.heard.speaker) ? current->speaker
                                                                                : shownSpeaker(segment.speaker);
        delivered.push_back(std::move(next));
        merged.push_back(std::move(segment));
    }

    // What the result no longer holds but the user made: segments the user changed, and segments
    // that never came from this handler.
    QHash<QUuid, std::size_t> wasDelivered;
    for (std::size_t index = 0; index < delivered_.size(); ++index)
        wasDelivered.insert(delivered_[index].heard.id, index);
    std::vector<TranscriptSegment> kept;
    // Unknown ids are always kept; a delivered segment the result no longer stands for survives
    // only if the user changed its text or speaker.
    for (const auto &segment : document) {
        const auto found = wasDelivered.constFind(segment.id);
        if (found == wasDelivered.constEnd()) {
            kept.push_back(segment);
            continue;
        }
        const Delivery &before = delivered_[*found];
        if (!standsInResult[*found] &&
            (segment.text != before.text || segment.speaker != shownSpeaker(before.heard.speaker)))
            kept.push_back(segment);
    }
    // Replaced only after every lookup into the previous deliveries above is done.
    delivered_ = std::move(delivered);
    if (kept.empty())
        return merged;
    std::stable_sort(kept.begin(), kept.end(), [](const TranscriptSegment &left, const TranscriptSegment &right) {
        return left.startTime < right.startTime;
    });
    std::vector<TranscriptSegment> ordered;
    ordered.reserve(merged.size() + kept.size());
    // On equal start times std::merge puts the merged segment before the kept one.
    std::merge(merged.begin(), merged.end(), kept.begin(), kept.end(), std::back_inserter(ordered),
               [](const TranscriptSegment &left, const TranscriptSegment &right) {
                   return left.startTime < right.startTime;
               });
    return ordered;
}

void DeliveredSegments::renameSpeaker(const QString &from, const QString &to) {
    // As the document renames: trimmed, and never to a blank name.
    const QString name = to.trimmed();
    if (name.isEmpty())
        return;
    QSet<QString> heard;
    for (const Delivery &delivery : delivered_)
        if (delivery.heard.speaker)
            heard.insert(*delivery.heard.speaker);
    for (auto it = renames_.cbegin(); it != renames_.cend(); ++it)
        heard.insert(it.key());
    // Every delivered or already renamed recognizer name shown as from is remapped: renaming A to
    // B, then B to C, maps recognizer A to C.
    for (const QString &speaker : std::as_const(heard))
        if (shownSpeaker(speaker) == from)
            renames_.insert(speaker, name);
}

std::optional<QString> DeliveredSegments::shownSpeaker(const std::optional<QString> &heard) const {
    if (!heard)
        return heard;
    // A missing speaker stays missing; a name with no rename maps to itself.
    return renames_.value(*heard, *heard);
}

// Copies carry the document ids they took but the recognizer's text and speaker, not the shown
// ones.
std::vector<TranscriptSegment> DeliveredSegments::segments() const {
    std::vector<TranscriptSegment> heard;
    heard.reserve(delivered_.size());
    for (const Delivery &delivery : delivered_)
        heard.push_back(delivery.heard);
    return heard;
}

} // namespace quillon
