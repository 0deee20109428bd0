#pragma once

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/AppStatus.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptSegment.h"
#include "QuillonDesk/Services/SpeechService.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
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

/// A recognizer's run over a file that the test holds, for FakeSpeechService::onTranscribe: it
/// reports "first", says that it runs and waits until the test releases it (or its road stops);
/// then it fails with "The recognizer stopped." when told to, else it ends with "first", "second".
struct HeldTranscription {
    std::atomic<bool> runs = false;
    std::atomic<bool> released = false;
    std::atomic<bool> fails = false;

    /// The script; the test keeps this object alive while the recognizer may run it.
    std::function<void(const QString &, const SpeechService::UpdateHandler &, std::stop_token)> script() {
        return [this](const QString &, const SpeechService::UpdateHandler &update, std::stop_token stop) {
            update(words({"first"}), 1, false);
            runs = true;
            while (!released && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (fails)
                throw std::runtime_error("The recognizer stopped.");
            update(words({"first", "second"}), 2, true);
        };
    }
};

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
