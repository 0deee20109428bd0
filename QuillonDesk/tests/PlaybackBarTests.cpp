// The playback bar and the video panel over the one playback service.
#include "EventLoopWaiting.h"
#include "ViewFixture.h"

#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/PlaybackBar.h"
#include "QuillonDesk/Views/SymbolIcon.h"
#include "QuillonDesk/Views/SynchronizedVideoView.h"
#include "QuillonDesk/Views/TranscriptView.h"
#include "QuillonDesk/Views/VideoReviewPanel.h"

#include "testing/MediaTools.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <filesystem>

using namespace quillon;
using namespace quillon::tests;

namespace {

class PlaybackBarTest : public ViewTest {
protected:
    PlaybackBar &bar() { return *window().detail()->transcriptView()->playbackBar(); }
    QString elapsed() { return find<QLabel>("elapsedTime")->text(); }
    QString total() { return find<QLabel>("totalTime")->text(); }
};

TEST_F(PlaybackBarTest, JumpsAndTheSliderSeekWithoutPlayingAndPlayRestartsAtTheEnd) {
    TranscriptDocument document = documentStartingAt("Talk", {0, 30});
    document.sourceURL = mediaFile("talk.wav");
    document.duration = 95;
    show({document});
    EXPECT_EQ(elapsed(), "00:00");
    EXPECT_EQ(total(), "01:35");
    EXPECT_EQ(SymbolIcon::of(find<QToolButton>("playPauseButton")), "play.fill");

    find<QToolButton>("jumpForwardButton")->click();
    ASSERT_NE(player(), nullptr) << "the jump loads the document";
    EXPECT_DOUBLE_EQ(player()->position, 10);
    EXPECT_FALSE(player()->playing);
    EXPECT_EQ(elapsed(), "00:10");

    player()->tick(4);
    find<QToolButton>("jumpBackButton")->click();
    EXPECT_DOUBLE_EQ(player()->position, 0) << "clamped at the start";

    auto *slider = find<QSlider>("positionSlider");
    EXPECT_EQ(slider->maximum(), 95 * PlaybackBar::sliderUnitsPerSecond);
    slider->setValue(50 * PlaybackBar::sliderUnitsPerSecond);
    EXPECT_DOUBLE_EQ(player()->position, 50);
    EXPECT_FALSE(player()->playing);

    // Play in the middle goes on from there; near the end it starts over.
    find<QToolButton>("playPauseButton")->click();
    EXPECT_TRUE(player()->playing);
    EXPECT_DOUBLE_EQ(player()->position, 50);
    EXPECT_EQ(SymbolIcon::of(find<QToolButton>("playPauseButton")), "pause.fill");
    EXPECT_EQ(find<QToolButton>("playPauseButton")->toolTip(), "Pause");
    find<QToolButton>("playPauseButton")->click();
    EXPECT_FALSE(player()->playing);
    player()->tick(94.95);
    find<QToolButton>("playPauseButton")->click();
    EXPECT_TRUE(player()->playing);
    EXPECT_DOUBLE_EQ(player()->position, 0);
}

TEST_F(PlaybackBarTest, SpeedChoicesSetTheRateAndAnotherDocumentsPlayerShowsNothing) {
    TranscriptDocument first = documentStartingAt("First", {0});
    first.sourceURL = mediaFile("first.wav");
    first.duration = 0;
    TranscriptDocument second = documentStartingAt("Second", {0});
    second.sourceURL = mediaFile("second.wav");
    second.duration = 20;
    show({first, second});
    EXPECT_EQ(total(), "00:00");
    EXPECT_EQ(find<QSlider>("positionSlider")->maximum(), 1 * PlaybackBar::sliderUnitsPerSecond)
        << "a zero duration still gives the slider one second";

    auto *speed = find<QComboBox>("speedPicker");
    QStringList choices;
    for (int index = 0; index < speed->count(); ++index)
        choices << speed->itemText(index);
    EXPECT_EQ(choices, (QStringList{"0.75×", "1×", "1.25×", "1.5×", "2×"}));
    EXPECT_EQ(speed->currentText(), "1×");
    find<QToolButton>("playPauseButton")->click();
    emit speed->activated(3);
    EXPECT_FLOAT_EQ(model().playbackService().playbackRate(), 1.5f);
    EXPECT_FLOAT_EQ(player()->rate, 1.5f) << "applied at once while playing";
    model().playbackService().setPlaybackRate(1.1f);
    EXPECT_EQ(speed->currentIndex(), -1) << "a rate that is no choice shows none";

    // The second document's bar shows the play icon and 00:00 while the first is loaded.
    player()->tick(7);
    model().setSelection(second.id);
    EXPECT_EQ(elapsed(), "00:00");
    EXPECT_EQ(SymbolIcon::of(find<QToolButton>("playPauseButton")), "play.fill");
    find<QToolButton>("playPauseButton")->click();
    EXPECT_EQ(model().playbackService().loadedDocumentID(), second.id);
    EXPECT_TRUE(player()->playing);
}

TEST_F(PlaybackBarTest, AMissingMediaFileOffersToReconnectAndPlayerErrorsAreShownInRed) {
    TranscriptDocument document = documentStartingAt("Talk", {0});
    document.sourceURL = mediaFile("talk.wav");
    document.sourceKind = TranscriptDocument::SourceKind::live;
    show({document});
    EXPECT_TRUE(find<QWidget>("playbackCaption")->isVisible());
    EXPECT_EQ(SymbolIcon::of(find<QWidget>("playbackCaption")), "waveform");
    EXPECT_FALSE(find<QWidget>("missingMediaRow")->isVisible());

    find<QToolButton>("playPauseButton")->click();
    player()->error = "The <b>codec</b> is missing.";
    player()->tick(1);
    auto *error = find<QLabel>("playbackError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "The <b>codec</b> is missing.");
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    model().playbackService().unload();
    std::filesystem::remove(document.sourceURL->toLocalFile().toStdString());
    model().setSelection({});
    model().setSelection(document.id);
    EXPECT_TRUE(find<QWidget>("missingMediaRow")->isVisible());
    EXPECT_FALSE(find<QWidget>("playbackCaption")->isVisible());
    auto *reconnect = find<QPushButton>("reconnectMediaButton");
    EXPECT_EQ(reconnect->toolTip(), "Reconnect the original audio or video file");
    chooser->answers.push_back(makeAudio("found.wav"));
    reconnect->click();
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>("playbackCaption")->isVisible(); }))
        << "the bar offers playback again once the new media file exists";
}

TEST_F(PlaybackBarTest, WhileTheCopyForPlaybackIsMadeTheBarSaysSoAndThePanelWaits) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    // Matroska, as a screen recorder writes it: its tracks state no length, so it plays through a copy.
    const auto screen = folder / "screen.mkv";
    testsupport::MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a", "libvorbis",
                                     screen.string()});
    struct Case {
        std::string name;
        qint64 freeRoom;
        bool copied;
    };
    for (const Case &c : std::vector<Case>{{"room for the copy", qint64(1) << 40, true},
                                           {"a disk too full for the copy", 1 << 20, false}}) {
        SCOPED_TRACE(c.name);
        copyVolume->leaveFree(c.freeRoom);
        // The copy waits until the bar and the panel have been seen while it is made.
        if (c.copied)
            copyVolume->hold();
        TranscriptDocument video = documentStartingAt("Screen", {0, 1});
        video.sourceKind = TranscriptDocument::SourceKind::video;
        video.sourceURL = QUrl::fromLocalFile(QString::fromStdString(screen.string()));
        video.duration = 3;
        show({video});
        VideoReviewPanel *panel = window().detail()->transcriptView()->videoPanel();
        auto *preparation = find<QLabel>("playbackPreparation");
        // Without room the copy is refused as soon as it starts: it is never seen being made.
        if (c.copied) {
            ASSERT_TRUE(model().playbackService().isPreparing()) << "the panel loads the video when it is shown";
            EXPECT_TRUE(preparation->isVisible());
            EXPECT_EQ(preparation->text(), "Preparing the media for playback…");
            EXPECT_EQ(panel->content(), VideoReviewPanel::Content::loading);
        }

        find<QToolButton>("playPauseButton")->click();
        EXPECT_EQ(SymbolIcon::of(find<QToolButton>("playPauseButton")), "pause.fill") << "playing as soon as it can";
        copyVolume->release();
        ASSERT_TRUE(waitUntil([&] { return !model().playbackService().isPreparing(); }));
        EXPECT_FALSE(preparation->isVisible());
        EXPECT_EQ(panel->content(), VideoReviewPanel::Content::video);
        ASSERT_NE(player(), nullptr);
        EXPECT_TRUE(player()->playing);
        auto *error = find<QLabel>("playbackError");
        if (c.copied) {
            EXPECT_FALSE(error->isVisible());
            EXPECT_EQ(QFileInfo(player()->url.toLocalFile()).absolutePath(), PlaybackCopies::folderIn(dataRoot()));
        } else {
            // The media plays as it is, and the bar says why it may not seek.
            EXPECT_TRUE(error->isVisible());
            EXPECT_TRUE(error->text().startsWith(PlaybackService::copyFailedMessage)) << error->text().toStdString();
            EXPECT_TRUE(error->text().contains("not enough free space")) << error->text().toStdString();
            EXPECT_EQ(player()->url.toLocalFile().toStdString(), video.sourceURL->toLocalFile().toStdString());
        }
    }
}

TEST_F(PlaybackBarTest, TheVideoPanelShowsThePictureOrWhyNotAndCollapsesWithoutStopping) {
    TranscriptDocument video = documentStartingAt("Video", {});
    video.sourceKind = TranscriptDocument::SourceKind::video;
    video.sourceURL = mediaFile("video.wav");
    show({video});
    VideoReviewPanel *panel = window().detail()->transcriptView()->videoPanel();
    ASSERT_TRUE(waitUntil([&] { return model().playbackService().loadedDocumentID() == video.id; }));
    // The scripted player draws no picture; the panel shows the service's player all the same.
    EXPECT_EQ(panel->content(), VideoReviewPanel::Content::video);
    EXPECT_FALSE(panel->isRevealEnabled()) << "no segments to reveal";
    model().modifyDocument(video.id, [](TranscriptDocument &changed) { changed.segments.emplace_back(0, 1, "Hi"); });
    EXPECT_TRUE(panel->isRevealEnabled());

    find<QToolButton>("playPauseButton")->click();
    auto *collapse = find<QToolButton>("collapseVideoButton");
    EXPECT_EQ(collapse->text(), "Hide Video");
    collapse->click();
    EXPECT_EQ(collapse->text(), "Show Video");
    EXPECT_EQ(SymbolIcon::of(collapse), "chevron.down");
    ASSERT_TRUE(waitUntil([&] { return !find<QWidget>("videoBox")->isVisible(); }));
    EXPECT_TRUE(player()->playing) << "collapsing only hides the picture";
    collapse->click();
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>("videoBox")->height() == 260; }));

    model().playbackService().unload();
    std::filesystem::remove(video.sourceURL->toLocalFile().toStdString());
    model().setSelection({});
    model().setSelection(video.id);
    EXPECT_EQ(panel->content(), VideoReviewPanel::Content::missingFile);
    EXPECT_FALSE(panel->isRevealEnabled());
}

TEST_F(PlaybackBarTest, LeavingAVideoLetsGoOfItsDecoderAndPictureUntilItIsShownAgain) {
    playersDrawVideo = true;
    TranscriptDocument video = documentStartingAt("Video", {0});
    video.sourceKind = TranscriptDocument::SourceKind::video;
    video.sourceURL = mediaFile("video.wav");
    TranscriptDocument audio = documentStartingAt("Audio", {0});
    audio.sourceURL = mediaFile("audio.wav");
    show({video, audio});
    PlaybackService &playback = model().playbackService();
    ASSERT_TRUE(waitUntil([&] { return playback.loadedDocumentID() == video.id; }));
    auto *picture = find<SynchronizedVideoView>("synchronizedVideo");
    QPointer<QMediaPlayer> decoder = qobject_cast<QMediaPlayer *>(player()->videoSource());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->videoOutput(), picture);
    // A decoded picture is on screen, as while the video plays.
    picture->videoSink()->setVideoFrame(QVideoFrame(QVideoFrameFormat(QSize(64, 36), QVideoFrameFormat::Format_BGRA8888)));
    ASSERT_TRUE(picture->videoSink()->videoFrame().isValid());

    model().setSelection(audio.id);
    EXPECT_TRUE(decoder.isNull()) << "the video's player and decoder are kept";
    EXPECT_EQ(playback.player(), nullptr);
    EXPECT_EQ(playback.loadedDocumentID(), std::nullopt);
    EXPECT_EQ(picture->player(), nullptr);
    EXPECT_FALSE(picture->videoSink()->videoFrame().isValid()) << "the last picture is kept";

    // Audio only pauses when it is left; the video is prepared again when it is shown again.
    find<QToolButton>("playPauseButton")->click();
    ASSERT_EQ(playback.loadedDocumentID(), audio.id);
    EXPECT_TRUE(player()->playing);
    model().setSelection(video.id);
    EXPECT_FALSE(player()->playing) << "the audio plays on under the video";
    ASSERT_TRUE(waitUntil([&] { return playback.loadedDocumentID() == video.id; }));
    EXPECT_EQ(window().detail()->transcriptView()->videoPanel()->content(), VideoReviewPanel::Content::video);
    EXPECT_EQ(picture->player(), playback.player());
    model().setSelection({});
    EXPECT_EQ(playback.player(), nullptr) << "leaving the video for the welcome view lets go of it too";
}

} // namespace
