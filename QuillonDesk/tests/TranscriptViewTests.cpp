// The transcript view: which bands it shows, the empty view, the header's title and facts, the
// speaker legend with its rename form, revealing the row at the playback position, following a
// live recording, and a 20,000-segment transcript whose rows are made lazily.
#include "EventLoopWaiting.h"
#include "ViewFixture.h"

#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/EditableSpeakerBadge.h"
#include "QuillonDesk/Views/EmptyTranscriptView.h"
#include "QuillonDesk/Views/PlaybackBar.h"
#include "QuillonDesk/Views/SegmentListView.h"
#include "QuillonDesk/Views/SegmentRow.h"
#include "QuillonDesk/Views/SpeakerLegendView.h"
#include "QuillonDesk/Views/SpeakerRenameForm.h"
#include "QuillonDesk/Views/SpeakerRenamePopover.h"
#include "QuillonDesk/Views/TranscriptHeader.h"
#include "QuillonDesk/Views/TranscriptView.h"
#include "QuillonDesk/Views/VideoReviewPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace quillon;
using namespace quillon::tests;

namespace {

class TranscriptViewTest : public ViewTest {
protected:
    // Reaches the transcript view through the window's detail column without a null check, so
    // these helpers assume the window is already shown.
    TranscriptView &view() { return *window().detail()->transcriptView(); }
    SegmentListView &list() { return *view().list(); }
    /// The vertical distance of the segment's row centre from the list's centre.
    int offCentre(const QUuid &segmentID) {
        // Measures against half the viewport's height. For example, a row centred at y 210 in a
        // 400-pixel viewport is 10 off centre.
        const QRect row = list().rowRect(segmentID);
        return std::abs(row.center().y() - list().viewport()->height() / 2);
    }
    // Returns the result of waitUntil, so tests assert on it before they measure any position.
    bool settled() { return waitUntil([&] { return !list().isScrolling(); }); }
};

TEST_F(TranscriptViewTest, ShowsTheMediaBandsAndTheLegendOnlyWhenTheDocumentHasThem) {
    // Two segments with their speakers removed make a document with no media and no named
    // speakers, so every optional band stays hidden.
    TranscriptDocument plain = documentStartingAt("Plain", {0, 5});
    for (TranscriptSegment &segment : plain.segments)
        segment.speaker.reset();
    TranscriptDocument audio = documentStartingAt("Audio", {0});
    audio.sourceURL = mediaFile("audio.wav");
    TranscriptDocument video = documentStartingAt("Video", {0});
    video.sourceKind = TranscriptDocument::SourceKind::video;
    video.sourceURL = mediaFile("video.wav");
    show({plain, audio, video});
    TranscriptView &shown = view();

    EXPECT_FALSE(shown.playbackBar()->isVisibleTo(&shown));
    EXPECT_FALSE(shown.videoPanel()->isVisibleTo(&shown));
    EXPECT_FALSE(shown.legend()->isVisibleTo(&shown)) << "no named speakers";
    // Assigning a speaker through the model shows the legend at once, without selecting the
    // document again.
    model().assignSpeaker(plain.segments[1].id, "Anna");
    EXPECT_TRUE(shown.legend()->isVisibleTo(&shown));
    EXPECT_EQ(shown.legend()->speakers(), QStringList{"Anna"});

    model().setSelection(audio.id);
    EXPECT_TRUE(shown.playbackBar()->isVisibleTo(&shown));
    EXPECT_FALSE(shown.videoPanel()->isVisibleTo(&shown));
    // Selecting an audio document shows the bar but does not create a player yet.
    EXPECT_FALSE(player()) << "an audio document is loaded only when asked to play";

    model().setSelection(video.id);
    EXPECT_TRUE(shown.videoPanel()->isVisibleTo(&shown));
    EXPECT_TRUE(shown.videoPanel()->isExpanded());
    EXPECT_LT(shown.videoPanel()->y(), shown.playbackBar()->y()) << "the picture above the bar";
    // Showing a video's panel loads the video, so the test polls until the playback service
    // reports that the video is the loaded document.
    ASSERT_TRUE(waitUntil([&] { return model().playbackService().loadedDocumentID() == video.id; }))
        << "a video is loaded when its panel shows";
    EXPECT_FALSE(player()->playing) << "loading never starts playback";
}

TEST_F(TranscriptViewTest, TheEmptyViewShowsTheRunningWorkUntilTheFirstSegmentArrives) {
    // An empty list of starts gives a document with no segments, which shows the empty view
    // instead of the list.
    TranscriptDocument document = documentStartingAt("Recording", {});
    show({document});
    EmptyTranscriptView *empty = view().emptyView();
    EXPECT_FALSE(view().isShowingList());
    EXPECT_EQ(find<QLabel>("emptyTranscriptNoText")->text(), "No Text Yet");
    EXPECT_FALSE(empty->state().isWorking);
    model().setStatus(AppStatus::recording());
    EXPECT_TRUE(find<QWidget>("emptyTranscriptSpinner")->isVisible());
    EXPECT_EQ(find<QLabel>("emptyTranscriptHeadline")->text(), "Listening…");
    // The preparing message contains markup, and the headline must show it as plain text.
    model().setStatus(AppStatus::preparing("Saving a local <i>media</i> copy…"));
    EXPECT_EQ(find<QLabel>("emptyTranscriptHeadline")->text(), "Saving a local <i>media</i> copy…");
    EXPECT_EQ(find<QLabel>("emptyTranscriptHeadline")->textFormat(), Qt::PlainText);
    model().setStatus(AppStatus::failed("It broke"));
    EXPECT_FALSE(empty->state().isWorking);
    // Recorded, it says that it listens, whatever another road wrote since.
    model().setLiveDocumentID(document.id);
    EXPECT_TRUE(find<QWidget>("emptyTranscriptSpinner")->isVisible());
    EXPECT_EQ(find<QLabel>("emptyTranscriptHeadline")->text(), "Listening…");
    // Both values are reset so that the later steps run without a live recording.
    model().setLiveDocumentID({});
    model().setStatus(AppStatus::idle());

    model().modifyDocument(document.id, [](TranscriptDocument &changed) {
        changed.segments.emplace_back(0, 1, "First words");
    });
    EXPECT_TRUE(view().isShowingList());
    // Deleting the only segment through the model returns the view to its empty state.
    model().deleteSegment(model().documents().front().segments.front().id, document.id);
    EXPECT_FALSE(view().isShowingList()) << "deleting the only segment shows the empty view again";
}

TEST_F(TranscriptViewTest, TheTitleFieldRenamesOnEveryKeystrokeAndFollowsTheShownDocument) {
    TranscriptDocument first = documentStartingAt("First", {0});
    TranscriptDocument second = documentStartingAt("Second <b>title</b>", {0});
    show({first, second});
    QLineEdit *title = view().header()->titleField();
    EXPECT_EQ(title->text(), "First");
    EXPECT_EQ(title->placeholderText(), "Name");

    QSignalSpy changes(&model(), &AppModel::documentChanged);
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Backspace);
    // Selecting all and pressing Backspace is a single edit, and it is stored as an empty title.
    EXPECT_EQ(model().documents().front().title, "") << "an empty title is stored";
    QTest::keyClicks(title, "Meeting");
    // One change for the cleared title plus seven for the letters of "Meeting".
    EXPECT_EQ(changes.count(), 1 + 7) << "one rename per keystroke";
    EXPECT_EQ(model().documents().front().title, "Meeting");
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(changes.count(), 1 + 7 + 1) << "Return renames once more";

    model().setSelection(second.id);
    // A title containing markup appears as its raw characters in the line edit.
    EXPECT_EQ(title->text(), "Second <b>title</b>") << "another document brings its own title, as written";
    model().setSelection(first.id);
    EXPECT_EQ(title->text(), "Meeting");
}

TEST_F(TranscriptViewTest, TheHeaderStatesTheFactsAndShowsTheLiveBadgeWhileRecording) {
    TranscriptDocument document = documentStartingAt("Talk", {0, 4});
    document.segments[0].text = "One two three";
    document.segments[1].speaker = QStringLiteral("speaker 1");
    document.languageCode = "de";
    document.engineName = "Apple Speech";
    // 3725.9 seconds is shown as 62:05: minutes do not roll over into hours, and the fraction of a
    // second is dropped.
    document.duration = 3725.9;
    TranscriptDocument other = documentStartingAt("Other", {0});
    show({document, other});
    EXPECT_EQ(find<QWidget>("factSource")->property("symbol").toString(), "waveform");
    EXPECT_EQ(find<QLabel>("factWords")->text(), "6 words");
    EXPECT_EQ(find<QLabel>("factLanguage")->text(), "German");
    EXPECT_EQ(view().header()->facts().speakersText, "2 speakers");
    EXPECT_EQ(view().header()->facts().durationText, "62:05");
    // The engine name is not shown as it is stored; the facts give a generic label instead.
    EXPECT_EQ(view().header()->facts().engineText, "System Speech");
    EXPECT_TRUE(find<QWidget>("factEngine")->isVisible());

    // The badge belongs to the document being recorded, while its recording runs, whatever
    // another road writes into the status meanwhile.
    EXPECT_FALSE(view().header()->isLiveBadgeShown());
    // The badge depends on the live document ID and the current selection, not on the status.
    model().setLiveDocumentID(document.id);
    EXPECT_TRUE(view().header()->isLiveBadgeShown());
    model().setSelection(other.id);
    EXPECT_FALSE(view().header()->isLiveBadgeShown()) << "the other document is not recorded";
    model().setSelection(document.id);
    EXPECT_TRUE(view().header()->isLiveBadgeShown());
    model().setStatus(AppStatus::transcribing());
    model().setStatus(AppStatus::idle());
    EXPECT_TRUE(view().header()->isLiveBadgeShown());
    // Stopping hides the badge while the live ID is still set.
    model().setStoppingLive(true);
    EXPECT_FALSE(view().header()->isLiveBadgeShown()) << "a stopping recording no longer records";
    model().setStoppingLive(false);
    model().setLiveDocumentID({});
    EXPECT_FALSE(view().header()->isLiveBadgeShown());
}

TEST_F(TranscriptViewTest, TheLegendRenamesASpeakerEverywhereWithTheTrimmedName) {
    TranscriptDocument document = documentStartingAt("Talk", {0, 1, 2, 3});
    // Segments 0 and 2 end up sharing Speaker 1, segment 1 keeps Speaker 2, and segment 3 has no
    // speaker. The legend lists each name once.
    document.segments[2].speaker = QStringLiteral("Speaker 1");
    document.segments[3].speaker.reset();
    show({document});
    SpeakerLegendView *legend = view().legend();
    EXPECT_EQ(legend->speakers(), (QStringList{"Speaker 1", "Speaker 2"}));
    ASSERT_EQ(legend->badges().size(), 2u);
    EditableSpeakerBadge *badge = legend->badges().front();
    EXPECT_EQ(badge->toolTip().contains("Rename Speaker 1"), true);

    badge->click();
    SpeakerRenamePopover *popover = badge->popover();
    ASSERT_NE(popover, nullptr);
    SpeakerRenameForm *form = popover->form();
    EXPECT_EQ(form->field()->text(), "Speaker 1");
    EXPECT_EQ(form->explanation(), "All segments labeled “Speaker 1” will be updated.");

    // A draft made only of spaces disables Save, and pressing Return leaves the popover open.
    form->field()->setText("   ");
    EXPECT_FALSE(form->saveButton()->isEnabled());
    QTest::keyClick(form->field(), Qt::Key_Return);
    EXPECT_TRUE(popover->isVisible()) << "Return does nothing with a blank draft";
    form->cancelButton()->click();
    EXPECT_FALSE(badge->isRenaming());
    EXPECT_EQ(model().documents().front().speakers(), (QStringList{"Speaker 1", "Speaker 2"}));

    badge->click();
    // Reopening after a cancel starts from the current name, not from the discarded draft.
    EXPECT_EQ(badge->popover()->form()->field()->text(), "Speaker 1") << "a cancelled edit is forgotten";
    // The padded name is trimmed before it is stored, and only the segments carrying the old name
    // change.
    badge->popover()->form()->field()->setText("  Anna  ");
    QTest::keyClick(badge->popover()->form()->field(), Qt::Key_Return);
    const TranscriptDocument renamed = model().documents().front();
    EXPECT_EQ(renamed.segments[0].speaker, "Anna");
    EXPECT_EQ(renamed.segments[2].speaker, "Anna");
    EXPECT_EQ(renamed.segments[1].speaker, "Speaker 2");
    EXPECT_FALSE(renamed.segments[3].speaker);
    EXPECT_EQ(legend->speakers(), (QStringList{"Anna", "Speaker 2"}));

    // Renaming onto another speaker's name merges the two badges.
    model().renameSpeaker("Speaker 2", "Anna");
    EXPECT_EQ(legend->speakers(), QStringList{"Anna"});
    // The speaker list updates at once, but the badge count is polled rather than checked
    // immediately.
    ASSERT_TRUE(waitUntil([&] { return legend->badges().size() == 1; }));
}

TEST_F(TranscriptViewTest, RevealScrollsTheRowAtThePlaybackPositionToTheCentreEachTimeItIsAsked) {
    // 120 segments start every 10 seconds, from 0 up to 1190.
    const std::vector<double> starts = startsEvery(10.0, 120);
    TranscriptDocument document = documentStartingAt("Long", starts);
    document.sourceKind = TranscriptDocument::SourceKind::video;
    document.sourceURL = mediaFile("long.wav");
    TranscriptDocument other = documentStartingAt("Other", {0});
    other.sourceURL = mediaFile("other.wav");
    show({document, other});
    ASSERT_TRUE(waitUntil([&] { return player() != nullptr; }));
    auto *reveal = find<QPushButton>("revealCurrentRowButton");
    ASSERT_TRUE(waitUntil([&] { return reveal->isEnabled(); }));

    // 605 seconds falls inside the segment that starts at 600, which is index 600 / 10 = 60.
    player()->tick(605); // inside the segment that starts at 600
    reveal->click();
    ASSERT_TRUE(view().scrollRequest().has_value());
    const TranscriptScrollRequest first = *view().scrollRequest();
    EXPECT_EQ(first.segmentID, document.segments[60].id);
    ASSERT_TRUE(settled());
    EXPECT_LE(offCentre(first.segmentID), 2);
    ASSERT_NE(list().rowFor(first.segmentID), nullptr);
    EXPECT_TRUE(list().rowFor(first.segmentID)->isCurrent());

    // Asked again without moving: a new request, scrolled again.
    list().verticalScrollBar()->setValue(0);
    reveal->click();
    EXPECT_NE(view().scrollRequest()->id, first.id);
    EXPECT_EQ(view().scrollRequest()->segmentID, first.segmentID);
    ASSERT_TRUE(settled());
    EXPECT_LE(offCentre(first.segmentID), 2);

    // Another document in the player: time 0, the first segment (the list's top).
    model().playbackService().load(other.id, *other.sourceURL, other.duration);
    view().revealCurrentSegment();
    EXPECT_EQ(view().scrollRequest()->segmentID, document.segments[0].id);
    ASSERT_TRUE(settled());
    EXPECT_EQ(list().verticalScrollBar()->value(), 0);
}

TEST_F(TranscriptViewTest, NewSegmentsScrollIntoViewOnlyWhileRecording) {
    const std::vector<double> starts = startsEvery(1, 60);
    TranscriptDocument document = documentStartingAt("Live", starts);
    document.sourceKind = TranscriptDocument::SourceKind::live;
    show({document});
    const auto append = [&](const QString &text) {
        model().modifyDocument(document.id, [&](TranscriptDocument &changed) {
            // Each appended segment starts at the current count. With 60 segments starting at 0
            // through 59, the first one added runs from 60 to 61.
            changed.segments.emplace_back(changed.segments.size(), changed.segments.size() + 1.0, text);
        });
        EXPECT_TRUE(settled());
    };
    append("imported text");
    // Without a live document the list stays at the top.
    EXPECT_EQ(list().verticalScrollBar()->value(), 0) << "no following outside a recording";

    model().setLiveDocumentID(document.id);
    model().setStatus(AppStatus::transcribing()); // another road's status changes nothing
    append("live words");
    const QUuid last = model().documents().front().segments.back().id;
    // While recording, the last row's bottom must lie within the list's vertical padding plus 2
    // pixels of the viewport's bottom.
    EXPECT_LE(std::abs(list().rowRect(last).bottom() - list().viewport()->height()), SegmentListView::verticalPadding + 2);
    model().setLiveDocumentID({});
    model().setStatus(AppStatus::idle());
}

TEST_F(TranscriptViewTest, ATranscriptOfTwentyThousandSegmentsMakesOnlyTheRowsInSight) {
    const std::vector<double> starts = startsEvery(2.0, 20000);
    show({documentStartingAt("Marathon", starts)});
    ASSERT_TRUE(view().isShowingList());
    EXPECT_EQ(list().rowCount(), 20000);
    // Fewer than 40 row widgets exist for 20,000 rows, and the first row is among them because it
    // is in sight at the top.
    EXPECT_LT(list().madeRowCount(), 40);
    EXPECT_TRUE(list().rowFor(model().documents().front().segments.front().id));

    QScrollBar *bar = list().verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    // After the jumps to the middle and to the end, the maximum is set again once events have been
    // processed. The number of made rows must still stay under 40.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LT(list().madeRowCount(), 40) << "rows are reused as the list scrolls";
    const QUuid last = model().documents().front().segments.back().id;
    ASSERT_NE(list().rowFor(last), nullptr);
    EXPECT_LE(list().rowRect(last).bottom(), list().viewport()->height());

    // An edit of one segment keeps the list where it is.
    const int before = bar->value();
    // Editing the text of the last row must leave the scroll value unchanged.
    model().updateSegmentText("changed", last, model().selection());
    EXPECT_EQ(bar->value(), before);
}

} // namespace
