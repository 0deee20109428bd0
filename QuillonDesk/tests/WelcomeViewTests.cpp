// The welcome view: its two ways to start and the speaker-model card with its confirmation.
#include "EventLoopWaiting.h"
#include "ViewFixture.h"

#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/WelcomeView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace quillon;
using namespace quillon::tests;

namespace {

// The subtitle breaks its line right after "start". While a live start is pending, only the live
// button is disabled and it keeps its "Start Live" label. The file chooser stays usable
// throughout, and clearing the flag enables the live button again.
TEST_F(ViewTest, TheWelcomeOffersAFileOrLiveAndBreaksItsSubtitleAfterStart) {
    MainWindow &main = window();
    EXPECT_EQ(find<QLabel>("welcomeSubtitle")->text(),
              "Drop an audio or video file here, or start\na live transcription from the microphone.");
    auto *startLive = find<QPushButton>("welcomeStartLiveButton");
    auto *choose = find<QPushButton>("chooseMediaButton");
    model().setStartingLive(true);
    EXPECT_FALSE(startLive->isEnabled());
    EXPECT_TRUE(choose->isEnabled());
    EXPECT_EQ(startLive->text(), "Start Live");
    model().setStartingLive(false);
    EXPECT_TRUE(startLive->isEnabled());

    // Queues an empty answer for the chooser. The click sets the importer flag at once, and the
    // flag is cleared later from the event loop, hence the wait. With no file chosen, the welcome
    // view must still be showing afterwards.
    chooser->answers.push_back(std::nullopt);
    choose->click();
    EXPECT_TRUE(model().isImporterPresented());
    ASSERT_TRUE(waitUntil([&] { return !model().isImporterPresented(); }));
    EXPECT_TRUE(main.detail()->welcomeView()->isVisible());
}

// Walks the card through a cancelled confirmation, a held download, its release, and removal of
// the model from disk.
TEST_F(ViewTest, TheSpeakerCardAsksBeforeItDownloadsAndGoesOnceTheModelIsOnDisk) {
    window();
    auto *welcome = find<WelcomeView>("welcomeView");
    auto *card = find<QWidget>("speakerModelCard");
    auto *download = find<QPushButton>("speakerDownloadButton");
    auto *spinner = find<QWidget>("speakerDownloadSpinner");
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(download->isVisible());
    EXPECT_FALSE(spinner->isVisible());

    download->click();
    QMessageBox *confirmation = welcome->confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), "Download Voxtrel model?");
    EXPECT_EQ(confirmation->text(), WelcomeView::speakerDownloadConfirmationMessage());
    EXPECT_TRUE(confirmation->text().contains("on this computer"));
    // Cancelling closes the dialog later rather than at once, so the test waits for it. The fake
    // service's download counter must stay at zero.
    confirmation->findChild<QPushButton *>("cancelSpeakerDownload")->click();
    ASSERT_TRUE(waitUntil([&] { return welcome->confirmation() == nullptr; }));
    EXPECT_EQ(speakerService->downloads, 0) << "Cancel downloads nothing";

    // With release off, the fake service holds the download open. This gives the test time to see
    // the spinner replace the Download button before the card goes away.
    speakerService->release = false;
    download->click();
    ASSERT_NE(welcome->confirmation(), nullptr);
    welcome->confirmation()->findChild<QPushButton *>("confirmSpeakerDownload")->click();
    ASSERT_TRUE(waitUntil([&] { return spinner->isVisible(); })) << "a small spinner while it downloads";
    EXPECT_FALSE(download->isVisible());
    // Releasing lets the held download finish. The card then hides and speaker detection ends up
    // switched on.
    speakerService->release = true;
    ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
    EXPECT_TRUE(model().speakerService().isEnabled()) << "a finished download switches detection on";

    // The card comes back when the model's folder is removed.
    std::filesystem::remove_all(model().speakerService().modelPath()->toStdString());
    // Removing the folder sends no signal to the view. The hide and show cycle is what brings the
    // card back here.
    welcome->hide();
    welcome->show();
    EXPECT_TRUE(card->isVisible());
}

TEST_F(ViewTest, TheSpeakerCardSaysWhyADownloadFailed) {
    window();
    auto *welcome = find<WelcomeView>("welcomeView");
    auto *download = find<QPushButton>("speakerDownloadButton");
    auto *reason = find<QLabel>("speakerDownloadError");
    EXPECT_FALSE(reason->isVisible());

    // With offered off, the fake service reports the model as not offered. The card must show the
    // service's own not-offered message and leave Download available for another try.
    speakerService->offered = false;
    download->click();
    welcome->confirmation()->findChild<QPushButton *>("confirmSpeakerDownload")->click();
    ASSERT_TRUE(waitUntil([&] { return reason->isVisible(); }));
    EXPECT_EQ(reason->text(), model().speakerService().notOfferedMessage()) << "where converted models go";
    // Plain text format keeps the message from being interpreted as rich text markup.
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_TRUE(download->isVisible()) << "Download can be chosen again";

    speakerService->offered = true;
    download->click();
    welcome->confirmation()->findChild<QPushButton *>("confirmSpeakerDownload")->click();
    // A successful retry hides the card, and the old reason must no longer be visible within the
    // welcome view.
    ASSERT_TRUE(waitUntil([&] { return !find<QWidget>("speakerModelCard")->isVisible(); }));
    EXPECT_FALSE(reason->isVisibleTo(welcome)) << "a new download clears the reason";
}

} // namespace
