#pragma once

#include "QuillonDesk/Model/SummaryExportFormat.h"
#include "QuillonDesk/Model/SummaryStyle.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quillon {

class AppModel;

/// Copying a transcript, and exporting an edited summary: the summary is stored in its document
/// first, then rendered and written where the user chooses.
class ReviewRoad {
public:
    static void copyTranscriptToPasteboard(AppModel &model);
    static void exportSummary(AppModel &model, const QString &text, const QUuid &documentID, SummaryStyle style,
                              std::optional<int> targetWordCount, const std::optional<QString> &outputLanguageCode,
                              SummaryExportFormat format);
};

} // namespace quillon
