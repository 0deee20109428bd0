#pragma once

#include "ScriptedRecognizer.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/SpeechService.h"

#include <QUuid>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillon::tests {

/// The real speech service over a recognizer that reports what the test hands it, and a microphone
/// that replays a second of silence; with the steps that start the roads on which it transcribes a
/// file and hand it results.
class ScriptedRecognition {
public:
    /// The roads on which the recognizer transcribes a file.
    enum class Road { import, live };

    /// The service keeps its recordings below `folder`.
    explicit ScriptedRecognition(const std::filesystem::path &folder);

    /// Starts `road` and returns the document whose file the recognizer now transcribes: `audio`
    /// imported, or a live recording without preview text, which is transcribed after Stop.
    QUuid startRecognizing(AppModel &app, Road road, const QString &audio);
    /// Waits until `road` has ended; false when it runs on past a generous time.
    static bool waitForTheEndOf(AppModel &app, Road road);
    /// Hands the recognizer's next result to the service (words of half a second at the given
    /// starts) and waits until the document shows it.
    void deliver(AppModel &app, const QUuid &id, const std::vector<std::pair<std::string, double>> &spoken,
                 bool isFinal);

    std::shared_ptr<ScriptedRecognizer> scripted = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<SpeechService> service;
};

} // namespace quillon::tests
