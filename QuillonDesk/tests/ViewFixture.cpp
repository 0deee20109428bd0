#include "ViewFixture.h"

#include "EventLoopWaiting.h"

#include "QuillonDesk/App/RoadTask.h"
#include "VentrixCore/Hub/HubClientError.h"

#include <QApplication>
#include <QTest>

#include <thread>

namespace quillon::tests {

std::optional<std::filesystem::path> LocalSpeakerService::downloadSpeakerModels(const voxtrel::PyannoteConfig &,
                                                                               std::stop_token stop) {
    ++downloads;
    while (!release && !stop.stop_requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!offered)
        throw ventrix::Hub::HubClientError::httpStatusCode(404);
    const std::filesystem::path folder = std::filesystem::path(modelsDirectory().toStdString()) / "speaker-models";
    std::filesystem::create_directories(folder);
    return folder;
}

ViewTest::ViewTest() {
    playbackService = std::make_shared<PlaybackService>(
        [this] {
            auto made = std::make_unique<ScriptedPlayer>();
            if (playersDrawVideo)
                made->picture = std::make_unique<QMediaPlayer>();
            player_ = made.get();
            return made;
        },
        PlaybackCopies(PlaybackCopies::folderIn(dataRoot()), AppPaths{dataRoot(), {}}.storePath(),
                       CopyVolume::readerOf(copyVolume)));
    speakerService = std::make_shared<LocalSpeakerService>(SpeakerDiarizationService::Environment{dataRoot(), {}, nullptr});
}

ViewTest::~ViewTest() {
    // A copy held by a test that failed before letting it go ends with the service.
    copyVolume->release();
    window_.reset();
}

void ViewTest::adjustServices(AppServices &services) {
    services.playback = playbackService;
    services.speakers = speakerService;
}

MainWindow &ViewTest::window() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(model(), [this] { return systemModelAvailability; });
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    return *window_;
}

void ViewTest::show(std::vector<TranscriptDocument> documents) {
    window();
    const QUuid first = documents.empty() ? QUuid() : documents.front().id;
    model().setDocuments(std::move(documents));
    model().setSelection(first);
    QCoreApplication::processEvents();
}

void ViewTest::importWithTheDialog(const QString &file) {
    chooser->answers.push_back(file);
    QApplication::setActiveWindow(&window());
    QTest::keyClick(&window(), Qt::Key_O, Qt::ControlModifier);
}

TranscriptDocument ViewTest::documentStartingAt(const QString &title, const std::vector<double> &starts) {
    TranscriptDocument document;
    document.title = title;
    document.languageCode = QStringLiteral("en-US");
    for (std::size_t index = 0; index < starts.size(); ++index)
        document.segments.emplace_back(starts[index], starts[index] + 1,
                                       QStringLiteral("Segment number %1").arg(index + 1),
                                       QStringLiteral("Speaker %1").arg(index % 3 + 1));
    document.duration = starts.empty() ? 0 : starts.back() + 1;
    return document;
}

std::vector<double> ViewTest::startsEvery(double seconds, int count) {
    std::vector<double> starts;
    for (int index = 0; index < count; ++index)
        starts.push_back(index * seconds);
    return starts;
}

bool ViewTest::waitForCurrentTask() {
    return waitUntil([this] { return !model().currentTask() || model().currentTask()->hasEnded(); });
}

QUrl ViewTest::mediaFile(const std::string &name) { return QUrl::fromLocalFile(makeAudio(name)); }

} // namespace quillon::tests
