#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QColor>
#include <QDateTime>
#include <QString>

namespace quillon {

/// The texts and icon of one row of the sidebar's transcript list.
struct SidebarRowText {
    /// "waveform" and "film" in blue for imported audio and video, "mic.fill" in red for live.
    static QString symbol(TranscriptDocument::SourceKind kind);
    static QColor symbolColor(TranscriptDocument::SourceKind kind);
    /// The creation day and abbreviated month in the order of `locale` ("14 Mar" or "Mar 14"),
    /// then " · " and the length in minutes and seconds.
    static QString detail(const TranscriptDocument &document, const QString &locale = {}) {
        return detail(document.createdAt, document.duration, locale);
    }
    static QString detail(const QDateTime &createdAt, double duration, const QString &locale = {});
    /// The day of the month and the abbreviated month name, in local time and the locale's order
    /// (the ICU default locale when `locale` is empty).
    static QString dayAndMonth(const QDateTime &date, const QString &locale = {});
};

} // namespace quillon
