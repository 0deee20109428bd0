#include "SheetModelFixture.h"
#include "UserGestures.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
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

namespace {

/// Every stored setting, as "key=value".
QStringList storedSettings() {
    QSettings settings;
    QStringList pairs;
    for (const QString &key : settings.allKeys())
        pairs << key + QLatin1Char('=') + settings.value(key).toString();
    return pairs;
}

} // namespace

// Scrolling the General page past its column of pickers changes no choice: a picker takes the
// wheel once the user has clicked into it or reached it with Tab.
TEST_F(SettingsViewTest, TheWheelOverAPickerNotFocusedScrollsThePageAndChangesNoSetting) {
    model().setAITextEngine(AITextEngine::downloaded);
    GeneralSettingsView &general = *view().general();
    auto *page = general.findChild<QScrollArea *>();
    ASSERT_NE(page, nullptr);
    QScrollBar *scroll = page->verticalScrollBar();
    QApplication::processEvents();
    ASSERT_GT(scroll->maximum(), 0) << "the page is longer than the window";
    const QStringList stored = storedSettings();

    for (const char *name : {"engineSelector", "languageSelector", "speakerCountSelector", "aiEngineSelector",
                             "localModelSelector", "formatSelector"}) {
        SCOPED_TRACE(name);
        auto *picker = child<QComboBox>(general, name);
        ASSERT_TRUE(shown(picker, general));
        page->ensureWidgetVisible(picker);
        const int at = scroll->value();
        const int chosen = picker->currentIndex();
        // Down the page while there is more of it below, else back up.
        turnWheel(*picker, at < scroll->maximum() ? -1 : 1);
        EXPECT_NE(scroll->value(), at) << "the page moved";
        EXPECT_EQ(picker->currentIndex(), chosen);
        EXPECT_FALSE(picker->hasFocus());
        EXPECT_EQ(storedSettings(), stored);
    }

    // A picker the user has focused takes the wheel, and its choice is stored.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    auto *engine = child<QComboBox>(general, "aiEngineSelector");
    page->ensureWidgetVisible(engine);
    engine->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(engine->hasFocus());
    const int chosen = engine->currentIndex();
    turnWheel(*engine, chosen + 1 < engine->count() ? -1 : 1);
    EXPECT_NE(engine->currentIndex(), chosen);
    EXPECT_NE(storedSettings(), stored);
}
