#pragma once

#include "QuillonDesk/Model/ExportFormat.h"
#include "QuillonDesk/Model/SummaryStyle.h"
#include "QuillonDesk/Model/TranscriptSegment.h"
#include "QuillonDesk/Model/TranscriptSummary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillon {

/// A transcript with its segments and stored summaries. A plain value: the owner changes a copy
/// and puts it back into its list.
struct TranscriptDocument {
    enum class SourceKind { audio, video, live };

    QUuid id = QUuid::createUuid();
    QString title;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QString languageCode;
    std::optional<QString> engineName;
    std::optional<QString> modelIdentifier;
    SourceKind sourceKind = SourceKind::audio;
    std::optional<QUrl> sourceURL;
    double duration = 0;
    std::vector<TranscriptSegment> segments;
    std::optional<std::vector<TranscriptSummary>> summaries;

    bool operator==(const TranscriptDocument &other) const = default;

    /// Every segment's text, joined by blank lines; no speakers, no times.
    QString plainText() const;
    /// Replaces the text of the segment with this id; drops the summaries when the text changed.
    bool updateSegmentText(const QUuid &segmentID, const QString &newText);
    void renameSpeaker(const QString &oldLabel, const QString &newLabel);
    /// Stores a summary in the slot of its style and language, replacing what was there.
    void upsertSummary(const QString &text, SummaryStyle style, std::optional<int> targetWordCount,
                       const std::optional<QString> &outputLanguageCode);
    std::optional<TranscriptSummary> existingSummary(SummaryStyle style,
                                                     const std::optional<QString> &languageCode) const;
    /// Speaker labels in order of first appearance.
    QStringList speakers() const;
    int speakerCount() const;
    std::optional<TranscriptSegment> segmentAtTime(double seconds) const;

    /// The bytes of an export in the given format (UTF-8 for the text formats). The JSON export
    /// throws TranscriptStoreError when a number is not finite.
    QByteArray exportData(ExportFormat format) const;
    /// One SubRip cue for the segment at zero-based position `index`.
    static QString subripCue(int index, const TranscriptSegment &segment);

    /// Sets the duration, keeping it finite (a length that is not a number is stored as 0).
    void setDuration(double seconds);

private:
    QString summaryKey(const std::optional<QString> &code) const;
};

QString rawValue(TranscriptDocument::SourceKind kind);
std::optional<TranscriptDocument::SourceKind> sourceKindFromRawValue(const QString &raw);

} // namespace quillon
