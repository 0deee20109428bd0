// The memory a video leaves behind, offscreen, in the whole main window with the application's own
// player: resident memory with an audio transcript shown, while a 1080p MP4 transcript is shown
// and plays, and after going back to the audio transcript. Leaving the video lets go of its
// decoder and its picture, so the memory after comes back close to the memory before.
// The numbers are the counters; the time is of no interest.
#include "ApplicationBenchmark.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/MainWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>

using namespace quillon;

namespace {

constexpr double videoSeconds = 20;

/// Runs the event loop for `milliseconds`, as the window does while the user looks on.
void runFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool makeMedia(const QString &arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QProcess::splitCommand(arguments));
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

TranscriptDocument transcript(const QString &title, TranscriptDocument::SourceKind kind, const QString &media) {
    TranscriptDocument document;
    document.title = title;
    document.languageCode = QStringLiteral("en-US");
    document.sourceKind = kind;
    document.sourceURL = QUrl::fromLocalFile(media);
    document.duration = videoSeconds;
    for (int index = 0; index < 10; ++index)
        document.segments.emplace_back(index * 2.0, index * 2.0 + 1.5, QStringLiteral("Words of segment %1.").arg(index));
    return document;
}

void BM_MemoryAfterLeavingAVideo(benchmark::State &state) {
    bench::BenchmarkModel fixture;
    const testsupport::TemporaryDirectory &folder = fixture.folder();
    const QString video = QString::fromStdString((folder / "video.mp4").string());
    const QString audio = QString::fromStdString((folder / "audio.wav").string());
    if (!makeMedia(QStringLiteral("-v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
                                  "sine=frequency=440 -t %1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                  "-c:a aac -shortest %2")
                       .arg(videoSeconds)
                       .arg(video)) ||
        !makeMedia(QStringLiteral("-v error -y -f lavfi -i sine=frequency=440 -t %1 %2").arg(videoSeconds).arg(audio))) {
        state.SkipWithError("ffmpeg could not make the media");
        return;
    }

    AppModel *model = &fixture.model();
    const TranscriptDocument videoDocument =
        transcript(QStringLiteral("Video"), TranscriptDocument::SourceKind::video, video);
    const TranscriptDocument audioDocument =
        transcript(QStringLiteral("Audio"), TranscriptDocument::SourceKind::audio, audio);
    model->setDocuments({videoDocument, audioDocument});
    double before = 0;
    double showing = 0;
    double after = 0;
    double afterTrim = 0;
    double afterSecondVisit = 0;
    {
        MainWindow window(*model, [] { return LocalAIAvailability::deviceNotEligible; });
        window.show();
        const auto visitVideo = [&] {
            model->setSelection(videoDocument.id);
            runFor(500);
            model->playbackService().play(videoDocument.id, *videoDocument.sourceURL, videoDocument.duration, 0);
            runFor(4000);
            model->playbackService().pause();
            runFor(200);
            const double resident = bench::residentMegabytes();
            model->setSelection(audioDocument.id);
            runFor(2000);
            return resident;
        };
        for (auto _ : state) {
            model->setSelection(audioDocument.id);
            runFor(1000);
            malloc_trim(0);
            before = bench::residentMegabytes();
            showing = visitVideo();
            after = bench::residentMegabytes();
            malloc_trim(0);
            afterTrim = bench::residentMegabytes();
            // A second visit shows what stays for good (libraries and codecs loaded on first use)
            // apart from what each video would add.
            visitVideo();
            malloc_trim(0);
            afterSecondVisit = bench::residentMegabytes();
        }
    }
    state.counters["resident before MB"] = before;
    state.counters["resident showing video MB"] = showing;
    state.counters["resident after MB"] = after;
    state.counters["resident after, heap trimmed MB"] = afterTrim;
    state.counters["resident after a second visit, trimmed MB"] = afterSecondVisit;
}
BENCHMARK(BM_MemoryAfterLeavingAVideo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) { return quillon::bench::runWidgetBenchmarks(argc, argv); }
