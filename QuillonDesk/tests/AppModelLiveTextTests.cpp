/*
 * Checks what a finished live document is called and which status is shown when finalizing its
 * recording fails. recordAndStop starts a session, sets the fake service's recording path once it
 * records, stops the session and waits until the stop has finished. Each test then reads the
 * document or the status it left.
 */
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "RoadTestSupport.h"

#include "QuillonDesk/Model/LocaleText.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

using namespace quillon;
using namespace quillon::tests;

namespace {

/// Records, stops and waits until the live road has finished.
void recordAndStop(AppModel &app, FakeSpeechService &speech, const QString &recording) {
    // The ASSERTs below return only from this helper, not from the test that calls it.
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
    // The path is set after recording has begun and before the stop that hands the file back.
    speech.recording = recording;
    app.toggleLiveTranscription();
    ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }));
}

} // namespace

TEST_F(AppModelTest, ALiveDocumentIsTitledWithTheAbbreviatedDateAndFinalizedWithSystemSpeech) {
    speech->onTranscribe = [](const QString &, const SpeechService::UpdateHandler &update, std::stop_token) {
        update(words({"from the file"}), 2, true);
    };
    AppModel &app = model();
    StatusLog log(app);
    recordAndStop(app, *speech, QString::fromStdString(folder.write("tmp/rec/Quillon-Live-T.caf", "caf").string()));
    const TranscriptDocument &document = app.documents().front();
    // The title is "Live " followed by the creation time as an abbreviated date and short time.
    // The time comes from the document itself, so the test does not depend on the clock.
    EXPECT_EQ(document.title, "Live " + LocaleText::abbreviatedDateShortTime(document.createdAt));
    EXPECT_TRUE(log.contains(AppStatus::preparing("Finalizing the transcript with System Speech…")));
    // The user sees System Speech in every status; no status may carry the vendor word used in the
    // stored engine name.
    for (const auto &status : log.seen)
        EXPECT_FALSE(describe(status).contains("Apple")) << describe(status).toStdString();
}

TEST_F(AppModelTest, AFinalizationFailureEndsItsReasonAsASentenceBeforeSayingWhereTheRecordingIs) {
    AppModel &app = model();
    struct Case {
        const char *reason;
        const char *shown;
    };
    // Each reason ends as a sentence. One without end punctuation gets a full stop, and one ending
    // in "." or "?" keeps it. Trailing blanks are trimmed before the full stop is added.
    const std::vector<Case> cases = {
        {"Missing MelSpectrogram.mlmodelc", "Missing MelSpectrogram.mlmodelc. The audio recording was saved"},
        {"The model is damaged.", "The model is damaged. The audio recording was saved"},
        {"Is the model installed?", "Is the model installed? The audio recording was saved"},
        {"Trailing blanks  ", "Trailing blanks. The audio recording was saved"},
    };
    // take numbers the recordings, so each pass stops with a file of its own.
    int take = 0;
    for (const auto &item : cases) {
        SCOPED_TRACE(item.reason);
        const std::string reason = item.reason;
        speech->onTranscribe = [reason](const QString &, const SpeechService::UpdateHandler &, std::stop_token) {
            throw std::runtime_error(reason);
        };
        recordAndStop(app, *speech,
                      QString::fromStdString(
                          folder.write("tmp/rec/Quillon-Live-" + std::to_string(++take) + ".caf", "caf").string()));
        // The message ends with the folder that holds the data root: absolutePath of the data root
        // is its parent folder, written with native separators.
        const QString expected = QStringLiteral("The audio was recorded but could not be transcribed: ") + item.shown +
                                 QStringLiteral(" under Quillon in %1.")
                                     .arg(QDir::toNativeSeparators(QFileInfo(app.paths().dataRoot).absolutePath()));
        EXPECT_EQ(app.status(), AppStatus::failed(expected));
    }
}
