/*
 * Checks that user edits made while the speaker step is still running survive on three roads: an
 * import with the system recognizer, an import with Whisper, and a live recording finalized from
 * its preview. A fake speaker service blocks inside `identifySpeakers` until the test has edited
 * the transcript, and the fake recognizers hand over all five segments first. For each road the
 * test waits until the step is running, edits, releases the step, waits for the road's own end
 * condition and then compares the document. After shutdown it reads the store and expects one
 * document per road, each with the same edits and labels.
 */
#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "RoadTestSupport.h"

#include "QuillonDesk/App/RoadTask.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

using namespace quillon;
using namespace quillon::tests;

namespace {

/// The user's edits while the speaker step runs, and what each must look like afterwards.
void editWhileSpeakersAreIdentified(AppModel &app, const QUuid &id) {
    // All three ids are read before any edit, because deleting index 1 would shift the later
    // indices.
    const auto segmentID = [&](int index) { return app.document(id)->segments.at(index).id; };
    const QUuid edited = segmentID(0);
    const QUuid deleted = segmentID(1);
    const QUuid assigned = segmentID(2);
    // `assignSpeaker` and `renameSpeaker` take no document id, and with nothing selected an
    // assignment changes nothing, so the document is selected first.
    app.setSelection(id);
    app.updateSegmentText("one, corrected", edited, id);
    app.deleteSegment(deleted, id);
    app.assignSpeaker(assigned, "Bo");
    // "Guest" is the label the test puts on the fifth heard segment before the step runs.
    app.renameSpeaker("Guest", "Carl");
}

// Five segments minus the deleted one leave four, so "three", "four" and "five" move down to
// indices 1 to 3.
void expectEditsKeptAndOtherSegmentsLabelled(const TranscriptDocument &document) {
    ASSERT_EQ(document.segments.size(), 4u) << "the deleted segment stays deleted";
    EXPECT_EQ(document.segments[0].text, "one, corrected");
    EXPECT_EQ(document.segments[0].speaker, "Speaker 1");
    EXPECT_EQ(document.segments[1].text, "three");
    EXPECT_EQ(document.segments[1].speaker, "Bo") << "the speaker the user chose stays";
    EXPECT_EQ(document.segments[2].text, "four");
    EXPECT_EQ(document.segments[2].speaker, "Speaker 2") << "an untouched segment gets its label";
    EXPECT_EQ(document.segments[3].text, "five");
    EXPECT_EQ(document.segments[3].speaker, "Carl") << "the speaker the user renamed stays";
}

} // namespace

TEST_F(AppModelTest, EditsMadeWhileSpeakersAreIdentifiedStayOnEveryRoad) {
    // The speaker step waits until the test has edited the transcript, as a slow one would.
    std::atomic<bool> identifying = false;
    std::atomic<bool> edited = false;
    // Sets `identifying` before it waits, so the test knows the step has been reached; it then
    // polls every 2 ms until the test has edited or the task asks it to stop.
    speakers->onIdentify = [&](std::stop_token stop) {
        identifying = true;
        while (!edited && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    QList<TranscriptSegment> heard = words({"one", "two", "three", "four", "five"});
    heard[4].speaker = QStringLiteral("Guest");
    speech->onTranscribe = [&](const QString &, const SpeechService::UpdateHandler &update, std::stop_token) {
        // Delivers all five segments in a single update, which the Whisper fake below also does
        // before its labelled copy.
        update(heard, 4, true);
    };
    // Like the real service: the segments, then the speaker service's labelled copy of them.
    whisper->onTranscribe = [&](const QString &audio, const std::optional<QString> &, const WhisperService::StageHandler &,
                                const WhisperService::UpdateHandler &update, std::stop_token stop) {
        update(heard, 4, "en");
        // This call blocks in `onIdentify` until the test has edited, so the labelled copy arrives
        // after the user's edits.
        update(speakers->identifySpeakers(audio, heard, stop), 4, "en");
    };
    speakers->setIsEnabled(true);
    AppModel &app = model();

    struct Road {
        const char *name;
        std::function<void()> start;
        std::function<bool()> ended;
    };
    // Each road pairs a start with an end condition; the live road is over when the model stops
    // finalizing, not when a current task ends.
    const std::vector<Road> roads = {
        {"import with the system recognizer",
         [&] {
             app.setTranscriptionEngine(TranscriptionEngine::apple);
             app.importFiles({makeAudio("meeting.wav")});
         },
         [&] { return app.currentTask()->hasEnded(); }},
        {"import with Whisper",
         [&] {
             app.setTranscriptionEngine(TranscriptionEngine::whisper);
             app.importFiles({makeAudio("interview.wav")});
         },
         [&] { return app.currentTask()->hasEnded(); }},
        {"live recording finalized from its preview",
         [&] {
             app.setTranscriptionEngine(TranscriptionEngine::apple);
             app.toggleLiveTranscription();
             // The preview is only sent once the model reports that it is recording.
             ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording(); }));
             speech->preview(heard, 4);
             // The finished recording points at a real file in the test folder.
             speech->recording = QString::fromStdString(folder.write("tmp/rec/Quillon-Live-S.caf", "caf").string());
             app.toggleLiveTranscription();
         },
         [&] { return !app.isStoppingLive(); }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        // The previous road left `edited` true, which would let the step finish at once.
        identifying = false;
        edited = false;
        road.start();
        // Both must hold: the step is running and the document already has all five segments to
        // edit.
        ASSERT_TRUE(waitUntil([&] {
            return identifying.load() && !app.documents().empty() && app.documents().front().segments.size() == 5;
        }));
        const QUuid id = app.documents().front().id;
        editWhileSpeakersAreIdentified(app, id);
        // Releases the spin loop in the fake speaker service.
        edited = true;
        ASSERT_TRUE(waitUntil(road.ended));
        // Delivers the labelled update that the service posted last, before the document is
        // compared.
        QCoreApplication::processEvents(); // the labelled update the service posted last
        EXPECT_EQ(app.status(), AppStatus::idle());
        expectEditsKeptAndOtherSegmentsLabelled(*app.document(id));
    }
    app.shutdown();
    // Shutdown writes the store, so each road's document can be read back from disk.
    const std::vector<TranscriptDocument> stored = storedDocuments();
    ASSERT_EQ(stored.size(), roads.size());
    for (const auto &document : stored)
        expectEditsKeptAndOtherSegmentsLabelled(document);
}
