/*
 * Runs the real SpeechService over a ScriptedRecognizer and a microphone that replays a second of
 * silence written to disk. Steps start the import or live road, wait for it to end, and push
 * scripted results through the handler that the recognizer stored. The recognizer's task counter
 * is how the steps learn that a recognition began.
 */
#include "ScriptedRecognition.h"

#include "EventLoopWaiting.h"
#include "QStringPrinting.h"

#include "QuillonDesk/App/RoadTask.h"

#include "platform/media/ReplayAudioInputBackend.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

namespace quillon::tests {

ScriptedRecognition::ScriptedRecognition(const std::filesystem::path &folder) {
    SpeechService::Dependencies dependencies;
    // The shared_ptr is copied into the factory, so every locale gets the same recognizer and the
    // test keeps reaching it through `scripted`.
    dependencies.recognizerFactory = [scripted = scripted](const QString &) { return scripted; };
    dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
    const std::filesystem::path silence = folder / "input" / "microphone.wav";
    std::filesystem::create_directories(silence.parent_path());
    std::filesystem::create_directories(folder / "recordings");
    // 16000 zero samples at 16000 Hz make exactly one second of silence.
    testsupport::WavFile::write(silence, std::vector<float>(16000, 0.0f), 16000);
    dependencies.audioInputBackend = platform::media::ReplayAudioInputBackend::fromFile(silence);
    service = std::make_shared<SpeechService>(dependencies);
}

QUuid ScriptedRecognition::startRecognizing(AppModel &app, Road road, const QString &audio) {
    const int tasksBefore = scripted->tasks;
    if (road == Road::import) {
        app.importFiles({audio});
        EXPECT_TRUE(waitUntil([&] { return scripted->tasks == tasksBefore + 1; }));
        // The imported document is taken to be the first one in the list.
        return app.documents().front().id;
    }
    app.toggleLiveTranscription();
    EXPECT_TRUE(waitUntil([&] { return app.isRecordingLive(); })) << describe(app.status()).toStdString();
    const QUuid id = app.liveDocumentID();
    // The second toggle stops the recording, which then gets transcribed after the preview's own
    // recognition.
    app.toggleLiveTranscription();
    // The preview's recognition, then the recording's.
    EXPECT_TRUE(waitUntil([&] { return scripted->tasks == tasksBefore + 2; }));
    return id;
}

bool ScriptedRecognition::waitForTheEndOf(AppModel &app, Road road) {
    const bool ended =
        waitUntil([&] { return road == Road::import ? app.currentTask()->hasEnded() : !app.isStoppingLive(); });
    // Delivers queued signals from the ended road before the caller inspects the model.
    QCoreApplication::processEvents();
    return ended;
}

void ScriptedRecognition::deliver(AppModel &app, const QUuid &id,
                                  const std::vector<std::pair<std::string, double>> &spoken, bool isFinal) {
    std::vector<platform::speech::SpeechTranscriptionSegment> heard;
    for (const auto &[text, start] : spoken)
        heard.push_back({text, start, 0.5, 0.9f});
    auto result = recognitionResult(heard, isFinal);
    // The test thread calls the handler directly, standing in for the recognizer's own thread,
    // with no error object.
    scripted->handler(&result, nullptr);
    // Every word lasts 0.5 s, so the document covers the last start plus 0.5; a last start of 2.0
    // gives a duration of 2.5. `spoken` must not be empty, because back() is read.
    const double covered = spoken.back().second + 0.5;
    ASSERT_TRUE(waitUntil([&] { return app.document(id)->duration == covered; }));
}

} // namespace quillon::tests
