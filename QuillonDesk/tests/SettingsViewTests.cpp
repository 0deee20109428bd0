#include "SheetModelFixture.h"
#include "WidgetQueries.h"

#include "QuillonDesk/Settings/GeneralSettingsView.h"
#include "QuillonDesk/Settings/ModelLibraryRow.h"
#include "QuillonDesk/Settings/ModelLibraryView.h"
#include "QuillonDesk/Settings/SettingsView.h"
#include "QuillonDesk/Settings/SpeakerModelDownload.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/SettingsWindow.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace quillon;
using namespace quillon::tests;

namespace {

class SettingsViewTest : public SheetModelTest {
protected:
    /// The settings window as the main window makes it, shown.
    SettingsWindow &window() {
        if (!window_) {
            window_ = std::make_unique<SettingsWindow>();
            window_->setContent(new SettingsView(model(), availability()));
            window_->show();
        }
        return *window_;
    }
    SettingsView &view() { return *child<SettingsView>(window(), "settingsView"); }
    ModelLibraryRow *row(ModelLibraryRowState::Kind kind, const QString &id = {}) {
        for (ModelLibraryRow *candidate : view().models()->rows())
            if (candidate->state().kind == kind && (id.isEmpty() || candidate->state().id == id))
                return candidate;
        return nullptr;
    }
    std::unique_ptr<SettingsWindow> window_;
};

} // namespace

TEST_F(SettingsViewTest, TheWindowOpensOnGeneralWithBothTabs) {
    EXPECT_EQ(window().size(), QSize(680, 560));
    QTabWidget *tabs = view().tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabText(1), "Models");
    EXPECT_EQ(view().selectedTab(), SettingsTab::general);
}

TEST_F(SettingsViewTest, TheGeneralTabFollowsTheEngineAndAsksBeforeSwitchingDetectionOn) {
    GeneralSettingsView &general = *view().general();
    auto *engine = child<QComboBox>(general, "engineSelector");
    EXPECT_EQ(engine->itemText(0), "System Speech");
    engine->setCurrentIndex(1);
    emit engine->activated(1);
    EXPECT_EQ(model().transcriptionEngine(), TranscriptionEngine::whisper);
    EXPECT_TRUE(shown(child(general, "automaticLanguageToggle"), general));
    EXPECT_EQ(child<IconTextLabel>(general, "processingLabel")->text(), "Always local on this computer");
    engine->setCurrentIndex(0);
    emit engine->activated(0);
    EXPECT_FALSE(shown(child(general, "automaticLanguageToggle"), general));
    EXPECT_EQ(child<IconTextLabel>(general, "microphoneStatus")->text(), "Allowed") << "Linux grants it";

    // The toggle stays off while the question shows, and after "Cancel".
    auto *toggle = child<QCheckBox>(general, "speakerDetectionToggle");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(child<QComboBox>(general, "speakerCountSelector")->isEnabled());
    toggle->click();
    ASSERT_NE(general.speakerDownloadConfirmation(), nullptr);
    EXPECT_EQ(general.speakerDownloadConfirmation()->text(), SpeakerModelDownload::message());
    EXPECT_FALSE(toggle->isChecked());
    general.speakerDownloadConfirmation()->findChild<QPushButton *>("cancelSpeakerDownload")->click();
    ASSERT_TRUE(waitUntil([&] { return general.speakerDownloadConfirmation() == nullptr; }));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(scriptedSpeakers->downloads, 0);

    // "Download": once the model is there the toggle turns on by itself.
    toggle->click();
    general.speakerDownloadConfirmation()->findChild<QPushButton *>("confirmSpeakerDownload")->click();
    ASSERT_TRUE(waitUntil([&] { return toggle->isChecked(); }));
    EXPECT_EQ(child<IconTextLabel>(general, "speakerModelStatus")->text(), "Voxtrel · Pyannote");
    EXPECT_TRUE(child<QComboBox>(general, "speakerCountSelector")->isEnabled());

    // The downloaded language model: its picker and the hint appear.
    EXPECT_FALSE(shown(child(general, "localModelSelector"), general));
    model().setAITextEngine(AITextEngine::downloaded);
    EXPECT_TRUE(shown(child(general, "localModelSelector"), general));
    EXPECT_TRUE(shown(child(general, "modelsTabHint"), general));
    EXPECT_EQ(child<IconTextLabel>(general, "aiStatus")->text(), "Unavailable");
    EXPECT_EQ(child<IconTextLabel>(general, "aiStatus")->property("tint").toString(), "orange");
}

TEST_F(SettingsViewTest, TheModelsTabRefreshesWhenShownAndItsRowsFollowTheServices) {
    scriptedWhisper->offered = {"tiny", "base"};
    scriptedWhisper->releaseDiscovery = false;
    view().setSelectedTab(SettingsTab::models);
    ModelLibraryView &library = *view().models();
    ASSERT_TRUE(waitUntil([&] { return shown(child(library, "checkingModels"), library); }));
    EXPECT_TRUE(child<IconTextLabel>(library, "storageFooter")->text().startsWith("Saved in "));
    scriptedWhisper->releaseDiscovery = true;
    ASSERT_TRUE(waitUntil([&] { return !shown(child(library, "checkingModels"), library); }));
    ASSERT_NE(row(ModelLibraryRowState::Kind::whisper, "tiny"), nullptr);
    EXPECT_EQ(row(ModelLibraryRowState::Kind::whisper, "small"), nullptr);

    ModelLibraryRow *tiny = row(ModelLibraryRowState::Kind::whisper, "tiny");
    scriptedWhisper->releaseDownloads = false;
    scriptedWhisper->reportedProgress = 0.999;
    QTest::mouseClick(tiny->findChild<QPushButton *>("downloadButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown(tiny->findChild<QLabel *>("rowPercent"), *tiny); }));
    EXPECT_EQ(tiny->findChild<QLabel *>("rowPercent")->text(), "99 %");
    EXPECT_FALSE(shown(tiny->findChild<QPushButton *>("cancelButton"), *tiny));
    scriptedWhisper->releaseDownloads = true;
    ASSERT_TRUE(waitUntil([&] { return shown(tiny->findChild<QLabel *>("rowStatus"), *tiny); }));
    EXPECT_EQ(tiny->findChild<QLabel *>("rowStatus")->text(), "Selected");
    EXPECT_EQ(SymbolIcon::of(tiny->findChild<QLabel *>("rowIcon")), "checkmark.circle.fill");

    // The speaker row asks first; an engine's "Cancel" leaves busy at once.
    ModelLibraryRow *speaker = row(ModelLibraryRowState::Kind::speaker);
    QTest::mouseClick(speaker->findChild<QPushButton *>("downloadButton"), Qt::LeftButton);
    ASSERT_NE(library.speakerDownloadConfirmation(), nullptr);
    library.speakerDownloadConfirmation()->findChild<QPushButton *>("cancelSpeakerDownload")->click();
    ASSERT_TRUE(waitUntil([&] { return library.speakerDownloadConfirmation() == nullptr; }));
    EXPECT_EQ(scriptedSpeakers->downloads, 0);

    kokoro->setIsInstalling(true);
    ModelLibraryRow *engine = row(ModelLibraryRowState::Kind::kokoro);
    QTest::mouseClick(engine->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(kokoro->cancels, 1);
    EXPECT_TRUE(shown(engine->findChild<QPushButton *>("downloadButton"), *engine));
    EXPECT_EQ(engine->findChild<QLabel *>("rowBadge")->text(), "SWEDISH");

    // Switching tabs asks for the Whisper models again each time.
    scriptedWhisper->releaseDiscovery = false;
    view().setSelectedTab(SettingsTab::general);
    view().setSelectedTab(SettingsTab::models);
    EXPECT_TRUE(waitUntil([&] { return shown(child(library, "checkingModels"), library); }));
    scriptedWhisper->releaseDiscovery = true;
}
