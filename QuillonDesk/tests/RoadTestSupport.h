#pragma once

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/Model/TranscriptSegment.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <algorithm>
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

} // namespace quillon::tests
