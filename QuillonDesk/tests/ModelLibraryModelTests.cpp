#include "SheetModelFixture.h"

#include "QuillonDesk/Settings/ModelLibraryModel.h"

#include <QDir>

#include <cmath>
#include <limits>

using namespace quillon;
using namespace quillon::tests;
using Row = ModelLibraryRowState;
using Phase = ModelLibraryRowState::Phase;
using Status = ModelLibraryRowState::Status;

namespace {

class ModelLibraryModelTest : public SheetModelTest {
protected:
    ModelLibraryModel &library() {
        if (!library_)
            library_ = std::make_unique<ModelLibraryModel>(model());
        return *library_;
    }
    QStringList headers() {
        QStringList headers;
        for (const auto &section : library().sections())
            headers.append(section.header);
        return headers;
    }
    /// The row of `kind` (and id, when several share the kind) as it stands now.
    Row row(Row::Kind kind, const QString &id = {}) {
        for (const auto &section : library().sections())
            for (const Row &candidate : section.rows)
                if (candidate.kind == kind && (id.isEmpty() || candidate.id == id))
                    return candidate;
        ADD_FAILURE() << "no such row";
        return {};
    }
    std::unique_ptr<ModelLibraryModel> library_;
};

const QString gemma3 = QStringLiteral("gemma-3-1b-it-q4");
const QString gemma4 = QStringLiteral("gemma-4-e2b-it-q4");
const QString turbo = QStringLiteral("large-v3-v20240930_626MB");

} // namespace

TEST(ModelLibraryPercentages, AreCutToWholeNumbers) {
    const std::vector<std::pair<double, QString>> cases{{0, "0 %"},        {0.29, "29 %"},   {0.37, "37 %"},
                                                        {0.999, "99 %"},   {1, "100 %"},     {-0.001, "0 %"},
                                                        {std::nan(""), "0 %"},
                                                        {std::numeric_limits<double>::infinity(), "0 %"}};
    for (const auto &[progress, text] : cases)
        EXPECT_EQ(Row::percentage(progress), text) << progress;
}

TEST_F(ModelLibraryModelTest, TheSectionsKeepTheirOrderAndTheSavedVoicesComeAndGo) {
    EXPECT_EQ(headers(), QStringList({"AI summaries and proofreading", "Neural speech synthesis", "Speaker detection",
                                      "Whisper transcription"}));
    const SavedVoiceSample sample = voiceSamples->importSample(makeAudio("anna.wav"), "Anna");
    EXPECT_EQ(headers(), QStringList({"AI summaries and proofreading", "Neural speech synthesis",
                                      "Saved Chatterbox voices", "Speaker detection", "Whisper transcription"}));
    const Row saved = row(Row::Kind::savedSample);
    EXPECT_EQ(saved.title, "Anna");
    EXPECT_EQ(saved.iconSymbol, "person.wave.2.fill");
    EXPECT_EQ(saved.iconTint, Tint::orange);
    library().remove(saved);
    EXPECT_TRUE(voiceSamples->samples().isEmpty()) << "deleted without a question";
    EXPECT_EQ(headers().size(), 4);
    EXPECT_EQ(library().footerText(), "Saved in " + QDir::cleanPath(dataRoot()));
}

TEST_F(ModelLibraryModelTest, LanguageModelRowsShowTheirCatalogueAndSwitchTheEngineOnUse) {
    Row first = row(Row::Kind::languageModel, gemma3);
    EXPECT_EQ(first.title, "Gemma 3 · 1B");
    EXPECT_EQ(first.badge, (Row::Badge{"COMPACT", Tint::purple}));
    EXPECT_EQ(first.description, "Very compact · fastest · multilingual");
    EXPECT_EQ(first.secondDescription, "approximately 0.8 GB · Q4_K_M · Gemma License");
    EXPECT_EQ(first.phase, Phase::notInstalled);
    EXPECT_EQ(first.iconSymbol, "cpu");
    EXPECT_EQ(first.iconTint, Tint::blue);
    EXPECT_TRUE(first.isDownloadEnabled);
    EXPECT_FALSE(row(Row::Kind::languageModel, gemma4).badge.has_value());

    // Installed and chosen, but the system model writes: "Use", not "Selected".
    installLanguageModel();
    first = row(Row::Kind::languageModel, gemma3);
    EXPECT_EQ(first.phase, Phase::installed);
    EXPECT_EQ(first.status, Status::useButton);
    EXPECT_EQ(first.iconSymbol, "cpu.fill");
    EXPECT_EQ(first.iconTint, Tint::green);
    EXPECT_EQ(first.deleteTitle, "Delete Gemma 3 · 1B");

    library().use(first);
    EXPECT_EQ(model().aiTextEngine(), AITextEngine::downloaded);
    first = row(Row::Kind::languageModel, gemma3);
    EXPECT_EQ(first.status, Status::selectedLabel);
    EXPECT_EQ(first.iconTint, Tint::purple);
}

TEST_F(ModelLibraryModelTest, OneLanguageModelDownloadsAtATimeAndCancelEndsItButNotAGeneration) {
    installLanguageModel();
    languageModelRuntime().setDownloadScenario("download");
    languageModelRuntime().setScenario("wait");
    // A summary is being written with the installed model while another model downloads.
    auto generation = runInBackground([&] { return localModel->generate(QStringLiteral("Summarize."), 100); });
    ASSERT_TRUE(waitUntil([&] { return localModel->isGenerating(); }));
    library().download(row(Row::Kind::languageModel, gemma4));
    ASSERT_TRUE(waitUntil([&] { return row(Row::Kind::languageModel, gemma4).phase == Phase::busy; }));
    const Row busy = row(Row::Kind::languageModel, gemma4);
    EXPECT_TRUE(busy.showsCancel);
    EXPECT_EQ(busy.progressBarWidth, 92);
    EXPECT_TRUE(busy.stageLine.has_value()) << "the stage line belongs to a running download";
    EXPECT_FALSE(row(Row::Kind::languageModel, gemma3).isDownloadEnabled);

    library().cancel(busy);
    EXPECT_EQ(row(Row::Kind::languageModel, gemma4).phase, Phase::notInstalled) << "busy ends at once";
    EXPECT_TRUE(waitUntil([&] { return row(Row::Kind::languageModel, gemma3).isDownloadEnabled; }));
    EXPECT_TRUE(localModel->isGenerating()) << "the row's cancel ends its download only";
    languageModelRuntime().proceed();
    EXPECT_EQ(finish(generation), "OK");
}

TEST_F(ModelLibraryModelTest, EngineRowsFollowTheirInstallation) {
    Row engine = row(Row::Kind::kokoro);
    EXPECT_EQ(engine.title, "Kokoro Swedish");
    EXPECT_EQ(engine.badge, (Row::Badge{"SWEDISH", Tint::blue}));
    EXPECT_EQ(engine.description, "Downloaded separately · approximately 0.5 GB plus local engine");
    EXPECT_EQ(engine.iconSymbol, "person.2.wave.2");
    EXPECT_EQ(engine.phase, Phase::notInstalled);

    library().download(engine);
    ASSERT_TRUE(waitUntil([&] { return kokoro->installs == 1; }));
    kokoro->setIsInstalling(true);
    EXPECT_FALSE(row(Row::Kind::kokoro).stageLine.has_value()) << "no stage line while its text is empty";
    kokoro->setStage(QStringLiteral("Installing the Python environment…"));
    kokoro->setProgress(0.37);
    engine = row(Row::Kind::kokoro);
    EXPECT_EQ(engine.phase, Phase::busy);
    EXPECT_EQ(engine.stageLine, "Installing the Python environment…");
    EXPECT_EQ(engine.percentText, "37 %");
    EXPECT_TRUE(engine.showsCancel);

    library().cancel(engine);
    EXPECT_EQ(kokoro->cancels, 1);
    kokoro->setLastError(QStringLiteral("The installation was cancelled."));
    engine = row(Row::Kind::kokoro);
    EXPECT_EQ(engine.phase, Phase::notInstalled);
    EXPECT_EQ(engine.errorLine, "The installation was cancelled.");
    EXPECT_EQ(engine.errorLineLimit, 3);

    neural->installed = true;
    const Row chatterbox = row(Row::Kind::neural);
    EXPECT_EQ(chatterbox.phase, Phase::installed);
    EXPECT_EQ(chatterbox.statusText, "Installed");
    EXPECT_EQ(chatterbox.iconSymbol, "waveform.badge.checkmark");
    EXPECT_EQ(chatterbox.iconTint, Tint::green);
    EXPECT_EQ(chatterbox.badge, (Row::Badge{"EXPERIMENTAL", Tint::orange}));
    EXPECT_EQ(chatterbox.deleteTitle, "Delete neural voice engine");
}

TEST_F(ModelLibraryModelTest, TheSpeakerRowAsksBeforeItDownloadsAndTellsActiveFromInstalled) {
    Row speaker = row(Row::Kind::speaker);
    EXPECT_EQ(speaker.title, "Voxtrel · Pyannote");
    EXPECT_EQ(speaker.description, "Identifies who speaks when · multilingual · approximately 12 MB download");
    EXPECT_EQ(speaker.iconTint, Tint::purple);

    library().download(speaker);
    EXPECT_TRUE(library().isSpeakerDownloadConfirmationPresented());
    library().answerSpeakerDownloadConfirmation(false);
    EXPECT_EQ(scriptedSpeakers->downloads, 0);

    scriptedSpeakers->releaseDownload = false;
    library().download(speaker);
    library().answerSpeakerDownloadConfirmation(true);
    ASSERT_TRUE(waitUntil([&] { return row(Row::Kind::speaker).phase == Phase::busy; }));
    EXPECT_FALSE(row(Row::Kind::speaker).progress.has_value()) << "no fraction yet: the spinner";
    scriptedSpeakers->releaseDownload = true;
    ASSERT_TRUE(waitUntil([&] { return row(Row::Kind::speaker).phase == Phase::installed; }));
    speaker = row(Row::Kind::speaker);
    EXPECT_EQ(speaker.statusText, "Active");
    EXPECT_EQ(speaker.statusTint, Tint::green);
    EXPECT_EQ(speaker.iconSymbol, "person.2.circle.fill");
    scriptedSpeakers->setIsEnabled(false);
    EXPECT_EQ(row(Row::Kind::speaker).statusText, "Installed");
    EXPECT_EQ(row(Row::Kind::speaker).statusTint, Tint::secondary);

    library().remove(speaker);
    EXPECT_EQ(row(Row::Kind::speaker).phase, Phase::notInstalled);
}

TEST_F(ModelLibraryModelTest, WhisperRowsFollowTheRefreshTheDownloadsAndTheDisk) {
    EXPECT_EQ(library().sections().back().rows.size(), 8u) << "the whole catalogue until a refresh says otherwise";
    scriptedWhisper->offered = {"tiny", "base", "small", turbo.toStdString(), "tiny.en", "not-in-the-catalogue"};
    scriptedWhisper->releaseDiscovery = false;
    library().appear();
    ASSERT_TRUE(waitUntil([&] { return library().isDiscoveringModels(); }));
    scriptedWhisper->releaseDiscovery = true;
    ASSERT_TRUE(waitUntil([&] { return !library().isDiscoveringModels(); }));
    std::vector<QString> ids;
    const auto sections = library().sections();
    for (const Row &whisperRow : sections.back().rows)
        ids.push_back(whisperRow.id);
    EXPECT_EQ(ids, (std::vector<QString>{"tiny", "base", "small", turbo, "tiny.en"}));

    Row recommended = row(Row::Kind::whisper, turbo);
    EXPECT_EQ(recommended.title, "Large v3 Turbo");
    EXPECT_EQ(recommended.badge, (Row::Badge{"RECOMMENDED", Tint::blue}));
    EXPECT_EQ(recommended.description, "Highest accuracy · multilingual · ≈ 626 MB");

    scriptedWhisper->releaseDownloads = false;
    scriptedWhisper->reportedProgress = 0.42;
    library().download(row(Row::Kind::whisper, "tiny"));
    ASSERT_TRUE(waitUntil([&] { return row(Row::Kind::whisper, "tiny").percentText == "42 %"; }));
    EXPECT_EQ(row(Row::Kind::whisper, "tiny").phase, Phase::busy);
    EXPECT_FALSE(row(Row::Kind::whisper, "tiny").showsCancel);
    scriptedWhisper->releaseDownloads = true;
    ASSERT_TRUE(waitUntil([&] { return row(Row::Kind::whisper, "tiny").phase == Phase::installed; }));
    EXPECT_EQ(row(Row::Kind::whisper, "tiny").status, Status::text) << "a finished download is selected";

    library().download(row(Row::Kind::whisper, "base"));
    ASSERT_TRUE(waitUntil([&] { return row(Row::Kind::whisper, "base").phase == Phase::installed; }));
    library().use(row(Row::Kind::whisper, "tiny"));
    EXPECT_EQ(row(Row::Kind::whisper, "tiny").status, Status::text);
    EXPECT_EQ(row(Row::Kind::whisper, "base").status, Status::useButton);
    EXPECT_EQ(model().transcriptionEngine(), TranscriptionEngine::apple) << "Use chooses the model, not the engine";

    std::filesystem::remove_all(scriptedWhisper->installedModels().value("base").toStdString());
    const Row missing = row(Row::Kind::whisper, "base");
    EXPECT_EQ(missing.phase, Phase::notInstalled);
    EXPECT_EQ(missing.iconSymbol, "cpu");
    EXPECT_EQ(missing.iconTint, Tint::blue);
}
