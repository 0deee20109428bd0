// Takes pictures of the main window in three states, for people to look at: the welcome view, a
// transcript of three speakers under review with playback, and a live recording; then of the three
// review sheets over that transcript and of both tabs of the settings window. Run it through
// scripts/screenshots, which gives it a private data folder and a display.
//
//   quillon_screenshots <output folder> <audio file>
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/PlaybackBackend.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Settings/SettingsView.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/Views/SettingsWindow.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace quillon;

namespace {

/// Lets the window settle (layout, icons, the player's first frames) before a picture is taken.
void settle(int milliseconds = 600) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget &window, const QDir &folder, const QString &name) {
    settle();
    const QString path = folder.filePath(name);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    QTextStream(stdout) << path << Qt::endl;
    return true;
}

/// Presents one review sheet, takes its picture and closes it again.
bool saveSheet(MainWindow &window, SheetSlot::Kind kind, const std::function<void()> &present, const QDir &folder,
               const QString &name) {
    present();
    QDialog *sheet = window.sheetSlot(kind)->sheet();
    if (!sheet) {
        std::fprintf(stderr, "the sheet for %s did not open\n", qPrintable(name));
        return false;
    }
    const bool saved = save(*sheet, folder, name);
    sheet->reject();
    settle(200);
    return saved;
}

TranscriptDocument interview(const QString &audio, double duration) {
    TranscriptDocument document;
    document.title = QStringLiteral("Product planning interview");
    document.languageCode = QStringLiteral("en-US");
    document.engineName = QStringLiteral("Whisper");
    document.modelIdentifier = QStringLiteral("large-v3-v20240930_626MB");
    document.sourceKind = TranscriptDocument::SourceKind::audio;
    document.sourceURL = QUrl::fromLocalFile(audio);
    const struct {
        const char *speaker;
        const char *text;
    } lines[] = {
        {"Speaker 1", "Welcome back, everyone. Today we want to settle the plan for the spring release."},
        {"Maria", "Thanks. I went through the interviews from last week, and three things stood out."},
        {"Maria", "People want their recordings to stay on their own computer, they want speakers named, and they "
                 "want to correct the text while they listen."},
        {"Speaker 3", "That matches what support hears. The speaker labels come up in almost every ticket."},
        {"Speaker 1", "Then let's start there. Can the rename apply to the whole transcript at once?"},
        {"Maria", "Yes: click the badge in the legend, type the name, and every segment follows."},
        {"Speaker 3", "And the export keeps the names, in the subtitles as well as in the Word file."},
        {"Speaker 1", "Good. What about long recordings, a full afternoon of meetings?"},
        {"Maria", "The list only builds the rows you can see, so even twenty thousand segments open at once."},
        {"Speaker 3", "I'll write that up for the release notes."},
    };
    const double step = duration / std::size(lines);
    double start = 0;
    for (const auto &line : lines) {
        document.segments.emplace_back(start, start + step, QString::fromUtf8(line.text),
                                       QString::fromUtf8(line.speaker));
        start += step;
    }
    document.duration = duration;
    return document;
}

TranscriptDocument liveNotes() {
    TranscriptDocument document;
    document.title = QStringLiteral("Live – team stand-up");
    document.languageCode = QStringLiteral("en-US");
    document.engineName = QStringLiteral("Apple Speech");
    document.sourceKind = TranscriptDocument::SourceKind::live;
    document.segments.emplace_back(0, 4, QStringLiteral("Good morning, quick round today."));
    document.segments.emplace_back(4, 9, QStringLiteral("Yesterday I finished the playback bar and the video panel."));
    document.segments.emplace_back(9, 12, QStringLiteral("Today I'm looking at"));
    document.duration = 12;
    return document;
}

} // namespace

int main(int argc, char *argv[]) {
    // The transcript's picture plays its audio: on the player the application runs on, chosen
    // before Qt starts, as the application chooses it.
    PlaybackBackend::select();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillon_screenshots <output folder> <audio file>\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    const QString audio = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    SymbolIcon::useFallbackTheme();

    AppModel model(AppServices::standard());
    // This computer has no system language model, so the review sheets would only say so: for
    // their pictures the window hears that it is available, to show the sheets as they look at work.
    bool pictureSheetsAtWork = false;
    MainWindow window(model, [&pictureSheetsAtWork] {
        return pictureSheetsAtWork ? LocalAIAvailability::available : currentLocalAIAvailability();
    });
    window.show();
    // The pointer away from the rows, so that no row shows its hover state.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, window.height() + 50)));

    bool saved = save(window, output, QStringLiteral("welcome.png"));

    const TranscriptDocument review = interview(audio, 96);
    const TranscriptDocument live = liveNotes();
    model.setDocuments({review, live});
    model.setSelection(review.id);
    // A few seconds into the second speaker's turn, paused: the bar and the tinted row show it.
    model.playbackService().play(review.id, *review.sourceURL, review.duration, 20);
    settle(1500);
    model.playbackService().pause();
    saved = save(window, output, QStringLiteral("transcript.png")) && saved;

    model.setSelection(live.id);
    model.setLiveDocumentID(live.id);
    saved = save(window, output, QStringLiteral("live.png")) && saved;

    model.setLiveDocumentID({});
    model.setSelection(review.id);
    pictureSheetsAtWork = true;
    // The engine that writes by default here is the downloaded model, which the tour has not
    // downloaded: the sheets are pictured with the system model chosen instead.
    model.setAITextEngine(AITextEngine::apple);
    model.modifyDocument(review.id, [](TranscriptDocument &document) {
        document.upsertSummary(
            QStringLiteral("The team settled the plan for the spring release. Interviews showed three wishes: "
                           "recordings that stay on the user's own computer, named speakers, and correcting the text "
                           "while listening.\n\nSpeaker labels come up in almost every support ticket, so renaming "
                           "applies to the whole transcript at once and the exports keep the names. Long recordings "
                           "open at once because the list only builds the rows in view."),
            SummaryStyle::shortBrief, 200, QStringLiteral("en"));
    });
    saved = saveSheet(window, SheetSlot::Kind::summary, [&] { model.presentSummary(SummaryStyle::shortBrief); },
                      output, QStringLiteral("summary-sheet.png")) &&
            saved;
    saved = saveSheet(window, SheetSlot::Kind::proofreading, [&] { model.presentProofreading(); }, output,
                      QStringLiteral("proofreading-sheet.png")) &&
            saved;
    saved = saveSheet(window, SheetSlot::Kind::speechAudioExport, [&] { model.setSpeechAudioExportPresented(true); },
                      output, QStringLiteral("speech-export-sheet.png")) &&
            saved;

    pictureSheetsAtWork = false;
    model.setAITextEngine(AITextEngine::downloaded);

    SettingsWindow &settings = *window.settingsWindow();
    settings.show();
    saved = save(settings, output, QStringLiteral("settings-general.png")) && saved;
    if (auto *view = settings.findChild<SettingsView *>()) {
        view->setSelectedTab(SettingsTab::models);
        // Showing the tab asks which Whisper models are on offer: give the answer time to arrive.
        settle(2500);
    }
    saved = save(settings, output, QStringLiteral("settings-models.png")) && saved;
    settings.hide();

    model.shutdown();
    return saved ? 0 : 1;
}
