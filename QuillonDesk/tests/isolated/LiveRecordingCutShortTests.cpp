// A live recording whose file the disk stops taking, through the real recognizer and a replayed
// microphone. The process's file size limit stands in for a full temporary folder: a write past it
// fails (EFBIG, where a full disk says ENOSPC) once SIGXFSZ is ignored. Both are process-wide, so
// this runs in a process of its own, with the model fixture of the application tests compiled in.
#include "../AppModelFixture.cpp"
#include "../QtTestApplication.cpp"

#include "../EventLoopWaiting.h"
#include "../RoadTestSupport.h"

#include "QuillonDesk/Model/Timestamps.h"
#include "platform/media/AudioFile.h"
#include "platform/media/ReplayAudioInputBackend.h"
#include "testing/MediaTools.h"

#include <QFileInfo>

#include <csignal>

#include <sys/resource.h>

using namespace quillon;
using namespace quillon::tests;
using testsupport::MediaTools;
namespace fs = std::filesystem;

namespace {

/// Limits the size of every file the process writes while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
};

} // namespace

TEST_F(AppModelTest, ARecordingTheDiskStopsTakingKeepsItsStartAndPreviewAndSaysWhy) {
    for (const char *tool : {"espeak-ng", "sox"})
        QUILLON_REQUIRE_TOOL(tool);
    const fs::path speech = folder / "input" / "talk.wav";
    fs::create_directories(speech.parent_path());
    fs::create_directories(folder / "recordings");
    MediaTools::speak("good morning everybody. the weather is nice today, and we will walk to the harbour", speech,
                      "en-us");
    const auto microphone = platform::media::ReplayAudioInputBackend::fromFile(speech, 4.0);
    SpeechService::Dependencies dependencies;
    dependencies.temporaryRoot = QString::fromStdString((folder / "recordings").string());
    dependencies.audioInputBackend = microphone;
    recognizer = std::make_shared<SpeechService>(dependencies);
    speakers->setIsEnabled(true);
    AppModel &app = model();
    app.setSelectedLanguageCode(QStringLiteral("en-US"));

    const platform::media::AudioFile spoken(speech);
    const double spokenSeconds = double(spoken.length()) / spoken.fileFormat().sampleRate;
    // Room for about two seconds of the microphone's float samples, and far less than all of them.
    const rlim_t limit = rlim_t(2.2 * spoken.fileFormat().sampleRate * spoken.fileFormat().channelCount * 4);
    ASSERT_LT(2.2, spokenSeconds - 1.0);
    std::signal(SIGXFSZ, SIG_IGN);
    {
        const FileSizeLimit full(limit);
        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return app.status() == AppStatus::recording() || app.status().isFailed(); }));
        ASSERT_EQ(app.status(), AppStatus::recording()) << describe(app.status()).toStdString();
        const QUuid live = app.liveDocumentID();
        microphone->waitUntilFinished();
        ASSERT_TRUE(waitUntil([&] { return !app.document(live)->segments.empty(); }, std::chrono::minutes(1)))
            << "the preview hears the whole session";
        app.toggleLiveTranscription();
        ASSERT_TRUE(waitUntil([&] { return !app.isStoppingLive(); }, std::chrono::minutes(1)));
    }
    QCoreApplication::sendPostedEvents();

    const TranscriptDocument &document = app.documents().front();
    ASSERT_TRUE(document.sourceURL.has_value()) << "the file is kept as the document's media";
    const QString stored = document.sourceURL->toLocalFile();
    EXPECT_EQ(QFileInfo(stored).absolutePath(), QFileInfo(app.mediaDirectory()).absoluteFilePath());
    const platform::media::AudioFile kept(stored.toStdString());
    const double keptSeconds = double(kept.length()) / kept.fileFormat().sampleRate;
    EXPECT_GT(keptSeconds, 1.5);
    EXPECT_LT(keptSeconds, 2.3) << "the file ends where the disk refused it";

    ASSERT_TRUE(app.status().isFailed()) << describe(app.status()).toStdString();
    const QString message = app.status().message;
    EXPECT_TRUE(message.contains("File too large")) << message.toStdString();
    EXPECT_TRUE(message.contains("Only the first " + formatTimestamp(keptSeconds) + " of the recording were saved"))
        << message.toStdString();
    EXPECT_FALSE(document.segments.empty()) << "the preview stays as the transcript";
    EXPECT_EQ(speakers->calls, 0) << "nothing is worked out from the part of the audio the file kept";
}
