// Typing in a transcript of a large library, offscreen, in the whole main window: the cost of one
// keystroke (the edit is stored, the window and the sidebar's list brought up to date) without a
// sidebar search and with one. A search that no document matches is the costly case: every
// document's texts must be read to tell. With the search the keystroke must cost no more than
// 1.2 times what it costs without.
#include "ApplicationBenchmark.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/GrowingTextEdit.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/Views/TranscriptView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

#include <memory>
#include <vector>

using namespace quillon;

namespace {

constexpr int libraryDocuments = 1000;
constexpr int segmentsPerDocument = 200;

TranscriptDocument transcript(int number) {
    TranscriptDocument document;
    document.title = QStringLiteral("Hearing, day %1").arg(number);
    document.languageCode = QStringLiteral("en-US");
    document.engineName = QStringLiteral("Whisper");
    for (int index = 0; index < segmentsPerDocument; ++index) {
        const double start = index * 4.0;
        document.segments.emplace_back(
            start, start + 3.5,
            QStringLiteral("Segment %1: the witness describes the evening in question, and then what happened.")
                .arg(index),
            QStringLiteral("Speaker %1").arg(index % 4 + 1));
    }
    document.duration = segmentsPerDocument * 4.0;
    return document;
}

/// One keystroke in the first segment of the selected transcript, then everything the change
/// asked for (the toolbar's gathered refresh, layout) until the event loop is idle. Letters and
/// backspaces take turns, so that the transcript keeps its length.
void BM_KeystrokeInLibrary(benchmark::State &state) {
    const bool searching = state.range(0) != 0;
    bench::BenchmarkModel fixture;
    std::vector<TranscriptDocument> library;
    library.reserve(libraryDocuments);
    for (int number = 0; number < libraryDocuments; ++number)
        library.push_back(transcript(number));
    const QUuid selected = library.front().id;
    fixture.model().setDocuments(std::move(library));
    fixture.model().setSelection(selected);
    MainWindow window(fixture.model(), [] { return LocalAIAvailability::deviceNotEligible; });
    window.show();
    QCoreApplication::processEvents();
    if (searching)
        fixture.model().setSearchText(QStringLiteral("quorum"));
    QCoreApplication::processEvents();

    auto *field = window.detail()->transcriptView()->findChild<GrowingTextEdit *>(QStringLiteral("segmentTextField"));
    if (!field) {
        state.SkipWithError("no segment field");
        return;
    }
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    bool letter = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        letter ? QStringLiteral("x") : QString());
        QApplication::sendEvent(field, &press);
        QCoreApplication::processEvents();
        letter = !letter;
    }
    state.SetLabel(searching ? "search active" : "no search");
}
BENCHMARK(BM_KeystrokeInLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv) { return quillon::bench::runWidgetBenchmarks(argc, argv); }
