#pragma once

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::tests {

/// One segment per text, a second apart, all by "Speaker 1", as a recognizer reports them.
inline QList<TranscriptSegment> words(const QStringList &texts) {
    QList<TranscriptSegment> segments;
    double start = 0;
    for (const QString &text : texts) {
        segments.append(TranscriptSegment(start, start + 0.8, text, QStringLiteral("Speaker 1")));
        start += 1;
    }
    return segments;
}

/// Records every status the model shows while it exists.
struct StatusLog {
    explicit StatusLog(AppModel &model)
        : connection(QObject::connect(&model, &AppModel::statusChanged, &model,
                                      [this, &model] { seen.push_back(model.status()); })) {}
    ~StatusLog() { QObject::disconnect(connection); }
    StatusLog(const StatusLog &) = delete;
    StatusLog &operator=(const StatusLog &) = delete;
    bool contains(const AppStatus &status) const { return std::find(seen.begin(), seen.end(), status) != seen.end(); }
    std::vector<AppStatus> seen;
    QMetaObject::Connection connection;
};

/// The files in `folders` that no document names: media the user can no longer reach.
inline std::vector<std::string> unreferencedFiles(const std::vector<TranscriptDocument> &documents,
                                                  const std::vector<std::filesystem::path> &folders) {
    std::vector<std::string> found;
    for (const std::filesystem::path &folder : folders) {
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            const bool named = std::any_of(documents.begin(), documents.end(), [&](const TranscriptDocument &document) {
                std::error_code error;
                return document.sourceURL &&
                       std::filesystem::equivalent(document.sourceURL->toLocalFile().toStdString(), entry.path(), error);
            });
            if (!named)
                found.push_back(entry.path().string());
        }
    }
    return found;
}

} // namespace quillon::tests
