#include "AppModelFixture.h"
#include "EventLoopWaiting.h"
#include "FakeSpeechSynthesis.h"
#include "HeldAudioExportService.h"
#include "QStringPrinting.h"
#include "RoadTestSupport.h"
#include "SpeechEngineStubs.h"

#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/App/RoadTask.h"
#include "QuillonDesk/Views/ToolbarState.h"

#include "testing/MediaTools.h"

#include <QAction>

#include <atomic>
#include <functional>
#include <future>
#include <optional>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

namespace {

/// The application model with the real audio export service, which writes M4A files with FFmpeg
/// on the export's own road (held where the test says), and the real Kokoro service over the
/// engine stubs.
class AppModelExportStatusTest : public AppModelTest {
protected:
    // An export held by a test that failed is let go of before the model waits for its road.
    ~AppModelExportStatusTest() override { originalAudio->released = true; }

    void adjustServices(AppServices &services) override { services.audioExport = originalAudio; }

    /// A real WAV file of a tone, `seconds` long, made with sox.
    fs::path makeTone(const std::string &name, int seconds) {
        const fs::path file = folder / "input" / name;
        fs::create_directories(file.parent_path());
        testsupport::MediaTools::sox(
            {"-n", "-r", "16000", "-c", "1", file.string(), "synth", std::to_string(seconds), "sine", "440"});
        return file;
    }

    std::shared_ptr<HeldAudioExportService> originalAudio = std::make_shared<HeldAudioExportService>(
        std::make_shared<FakeSpeechSynthesisBackend>(), nullptr, QString::fromStdString((folder / "tmp").string()));
};

} // namespace

// Exporting the original audio of a long recording takes a while. Work started after it that ends
// first (an import, a spoken export) must not make the window say that nothing runs: the export's
// status shows again, with Cancel offered and the engine choices held back, until it ends. A
// failure of that work shows until it is read, and Cancel stays offered meanwhile.
TEST_F(AppModelExportStatusTest, AnExportThatOutlastsTheWorkStartedAfterItShowsUntilItEnds) {
    QUILLON_REQUIRE_TOOL("sox");
    const fs::path recording = makeTone("long recording.wav", 5);

    HeldTranscription recognition;
    speech->onTranscribe = recognition.script();
    speakers->setIsEnabled(false);
    const auto kokoroEngine = SpeechEngineStubs::markInstalled(*kokoroSpeech);

    AppModel &app = model();
    TranscriptDocument talk = documentWithSegments("Talk", {"Hej", "Hej då"});
    talk.sourceURL = QUrl::fromLocalFile(QString::fromStdString(recording.string()));
    app.setDocuments({talk});
    MenuCommands commands(app);
    const auto isBusy = [&] {
        return commands.cancelWork()->isEnabled() &&
               ToolbarState::of(app, LocalAIAvailability::deviceNotEligible).isBusy;
    };
    const AppStatus exporting = AppStatus::preparing("Exporting the original audio as M4A…");

    const auto importShortFile = [&](bool fails) {
        recognition.runs = false;
        recognition.released = false;
        recognition.fails = fails;
        app.importFiles({makeAudio("short.wav")});
        ASSERT_TRUE(waitUntil([&] { return recognition.runs.load(); }));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(app.status(), AppStatus::transcribing()) << "the newest road shows its work";
        recognition.released = true;
    };
    std::future<bool> spoken;
    struct OtherRoad {
        const char *name;
        std::function<void()> start;
        std::function<bool()> hasEnded;
        /// What the other road's end shows until the user has read it.
        std::optional<AppStatus> failure;
    };
    const OtherRoad roads[] = {
        {"an import", [&] { importShortFile(false); }, [&] { return app.currentTask()->hasEnded(); }, std::nullopt},
        {"a Kokoro export",
         [&] {
             chooser->answers.push_back(QString::fromStdString((folder / "spoken.m4a").string()));
             // The speech export sheet calls from a thread of its own.
             spoken = runInBackground([&app, id = talk.id] { return app.exportKokoroSpeechAudio(id, {}, 1.0, {}); });
         },
         [&] { return spoken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::nullopt},
        {"an import that fails", [&] { importShortFile(true); }, [&] { return app.currentTask()->hasEnded(); },
         AppStatus::failed("The recognizer stopped.")},
    };
    int exported = 0;
    for (const OtherRoad &road : roads) {
        SCOPED_TRACE(road.name);
        app.setSelection(talk.id);
        const fs::path destination = folder / ("original " + std::to_string(++exported) + ".m4a");
        chooser->answers.push_back(QString::fromStdString(destination.string()));
        // The export runs on until the other road has ended and the window has been looked at.
        originalAudio->released = false;
        app.exportOriginalAudio();
        EXPECT_EQ(app.status(), exporting);
        ASSERT_TRUE(waitUntil([&] { return originalAudio->isExporting(); }));

        road.start();
        ASSERT_TRUE(waitUntil(road.hasEnded));
        QCoreApplication::processEvents();
        ASSERT_TRUE(originalAudio->isExporting());
        if (road.failure) {
            EXPECT_EQ(app.status(), *road.failure) << describe(app.status()).toStdString();
            EXPECT_TRUE(isBusy()) << "Cancel is offered while the export runs, also under a failure";
            app.setStatus(AppStatus::idle()); // the user read it: the window's alert does this on OK
        }
        EXPECT_EQ(app.status(), exporting) << describe(app.status()).toStdString();
        EXPECT_TRUE(isBusy()) << "Cancel is offered while the export runs";

        originalAudio->released = true;
        ASSERT_TRUE(waitUntil([&] { return !originalAudio->isExporting() && app.status() != exporting; },
                              std::chrono::minutes(5)));
        QCoreApplication::processEvents();
        EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
        EXPECT_FALSE(isBusy());
        EXPECT_TRUE(fs::exists(destination)) << "the export ran to its end";
    }
    EXPECT_TRUE(spoken.get()) << "the Kokoro export wrote its file";
    EXPECT_TRUE(fs::exists(folder / "spoken.m4a"));
}

// An export of the very document an import still works on ends first: the export's end is its own
// and leaves the import's status showing, with Cancel offered, until the import ends.
TEST_F(AppModelExportStatusTest, AnExportOfTheDocumentBeingImportedEndsWithoutEndingTheImportsStatus) {
    QUILLON_REQUIRE_TOOL("sox");
    const fs::path talk = makeTone("talk.wav", 2);
    HeldTranscription recognition;
    speech->onTranscribe = recognition.script();
    speakers->setIsEnabled(false);
    AppModel &app = model();
    MenuCommands commands(app);

    app.importFiles({QString::fromStdString(talk.string())});
    ASSERT_TRUE(waitUntil([&] { return recognition.runs.load(); }));
    QCoreApplication::sendPostedEvents();
    const QUuid imported = app.documents().front().id;
    ASSERT_EQ(app.selection(), imported);
    ASSERT_TRUE(app.document(imported)->sourceURL.has_value()) << "its media copy is in place";

    const fs::path destination = folder / "talk – original.m4a";
    chooser->answers.push_back(QString::fromStdString(destination.string()));
    app.exportOriginalAudio();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(destination) && !originalAudio->isExporting(); }))
        << describe(app.status()).toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.status(), AppStatus::transcribing()) << describe(app.status()).toStdString();
    EXPECT_TRUE(commands.cancelWork()->isEnabled()) << "the import still runs";

    recognition.released = true;
    ASSERT_TRUE(waitUntil([&] { return app.currentTask()->hasEnded(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.status(), AppStatus::idle()) << describe(app.status()).toStdString();
    EXPECT_FALSE(commands.cancelWork()->isEnabled());
    EXPECT_EQ(app.document(imported)->segments.size(), 2u);
}
