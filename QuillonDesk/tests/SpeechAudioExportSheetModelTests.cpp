/*
 * Tests SpeechAudioExportSheetModel, which picks a voice for each transcript speaker across three
 * engines: system voices, Kokoro and Chatterbox. It remembers voice samples for named speakers in
 * the sample library, then starts, shows and cancels an export. SheetModelFixture supplies the
 * application model and the objects the sheet talks to: voiceSamples, kokoro, neural, audio,
 * synthesis and a save dialog chooser fed from queued answers. Most tests build a sheet, change
 * choices, start an export, then check what reached those objects and whether the sheet closed.
 */
#include "SheetModelFixture.h"

#include "QuillonDesk/Sheets/LanguageLabel.h"
#include "QuillonDesk/Sheets/SpeechAudioExportSheetModel.h"

#include "testing/WavFile.h"

#include <QUrl>

#include <filesystem>

using namespace quillon;
using namespace quillon::tests;
using Engine = SpeechSynthesisEngine;
using Phase = EngineInstallState::Phase;

namespace {

class SpeechAudioExportSheetModelTest : public SheetModelTest {
protected:
    // Adds the document when the model lacks it, builds a sheet that counts dismissals, and
    // prepares it as if shown. Each call destroys the previous sheet_, so a reference from an
    // earlier call must not be used after the next one.
    SpeechAudioExportSheetModel &sheet(const TranscriptDocument &document) {
        if (!model().document(document.id))
            model().setDocuments({document});
        sheet_ = std::make_unique<SpeechAudioExportSheetModel>(model(), document.id, [this] { ++dismissals; });
        sheet_->prepareOnAppear();
        return *sheet_;
    }
    int dismissals = 0;
    std::unique_ptr<SpeechAudioExportSheetModel> sheet_;
};

} // namespace

TEST_F(SpeechAudioExportSheetModelTest, ATranscriptWithoutSpeakersIsSpokenByTheNarrator) {
    // A preferred sample is stored under Narrator, yet Chatterbox's map stays empty for that
    // generic label.
    voiceSamples->setPreferredSample(voiceSamples->importSample(makeAudio("n.wav"), "Narration").id, "Narrator");
    SpeechAudioExportSheetModel &model = sheet(transcript("en-US", {{"", "Hello."}, {"", "Bye."}}));
    EXPECT_EQ(model.speakerLabels(), QStringList{"Narrator"});
    EXPECT_EQ(model.kokoroVoiceIDsBySpeaker().value("Narrator"), "Stina");
    EXPECT_TRUE(model.chatterboxSampleIDsBySpeaker().isEmpty()) << "a generic label is never looked up";
    // en-US gives the neural language en and puts the matching system voice first.
    EXPECT_EQ(model.neuralLanguageCode(), "en");
    EXPECT_EQ(model.voiceOptions().front().id, "en-voice") << "the transcript's language first";
    EXPECT_EQ(model.appleVoice("Narrator"), model.voiceIDsBySpeaker().value("Narrator"));
    EXPECT_FLOAT_EQ(model.speechRate(), 0.5f);
    EXPECT_EQ(model.kokoroSpeed(), 1.0);
}

TEST_F(SpeechAudioExportSheetModelTest, KokoroVoicesGoRoundInTurnAndTheSpokenLanguageFollowsTheTranscript) {
    std::vector<std::pair<QString, QString>> lines;
    // Twelve speakers in order of appearance. Kokoro voices go round in turn, so with the ten
    // Swedish voices Speaker 11 wraps to the first and Speaker 12 gets the second.
    for (int speaker = 1; speaker <= 12; ++speaker)
        lines.push_back({QStringLiteral("Speaker %1").arg(speaker), QStringLiteral("Line.")});
    SpeechAudioExportSheetModel &model = sheet(transcript("nb-NO", lines));
    EXPECT_EQ(model.kokoroVoiceIDsBySpeaker().value("Speaker 1"), "Stina");
    EXPECT_EQ(model.kokoroVoiceIDsBySpeaker().value("Speaker 11"), "Stina");
    EXPECT_EQ(model.kokoroVoiceIDsBySpeaker().value("Speaker 12"), "Björn");
    EXPECT_EQ(model.neuralLanguageCode(), "sv") << "a language Chatterbox does not speak keeps the default";

    // Underscored tags read like hyphenated ones, and a code outside Chatterbox's list, such as
    // is, keeps sv.
    const std::vector<std::pair<QString, QString>> languages{{"en-US", "en"}, {"sv_SE", "sv"}, {"is", "sv"}};
    for (const auto &[language, spoken] : languages)
        EXPECT_EQ(sheet(transcript(language, {{"A", "Hi."}})).neuralLanguageCode(), spoken) << language.toStdString();

    // Pickers show their fallbacks without writing them.
    SpeechAudioExportSheetModel unknown(this->model(), QUuid::createUuid());
    unknown.prepareOnAppear();
    EXPECT_EQ(unknown.speakerLabels(), QStringList{"Narrator"});
    EXPECT_EQ(unknown.kokoroVoice("Narrator"), "Stina");
    EXPECT_FALSE(unknown.appleVoice("Narrator").isEmpty());
    EXPECT_TRUE(unknown.kokoroVoiceIDsBySpeaker().isEmpty());
    EXPECT_TRUE(unknown.voiceIDsBySpeaker().isEmpty());
}

TEST_F(SpeechAudioExportSheetModelTest, OnlyNamedSpeakersAreRemembered) {
    // Generic labels are recognised in any case and after trimming. A label that only contains
    // Speaker or Narrator counts as named.
    const std::vector<std::pair<QString, bool>> labels{
        {"Speaker 2", false}, {"speaker", false},   {"SPEAKER_01", false}, {" Narrator ", false},
        {"Anna", true},       {"Dr. Speaker", true}, {"Narrators", true}};
    for (const auto &[label, named] : labels)
        EXPECT_EQ(SpeechAudioExportSheetModel::isNamedSpeaker(label), named) << label.toStdString();

    // Speaker 1 gets the clip's base name, while Anna, speaker 3 and Narrator keep their own
    // label.
    const std::vector<std::tuple<QString, QString, QString>> suggestions{
        {"Speaker 1", "/clips/clip-anna.wav", "clip-anna"},
        {"Anna", "/clips/clip-anna.wav", "Anna"},
        {"speaker 3", "/clips/x.wav", "speaker 3"},
        {"Narrator", "/clips/x.wav", "Narrator"}};
    for (const auto &[label, clip, suggestion] : suggestions)
        EXPECT_EQ(SpeechAudioExportSheetModel::suggestedSampleName(label, clip), suggestion) << label.toStdString();
}

TEST_F(SpeechAudioExportSheetModelTest, ChatterboxListsItsFavouritesFirstThenTheRestByName) {
    QStringList names;
    for (const QString &code : SpeechAudioExportSheetModel::chatterboxLanguageCodes())
        names.append(LanguageLabel::english(code));
    // English, Swedish and German lead, then the rest follow sorted by English name.
    EXPECT_EQ(names, QStringList({"English", "Swedish", "German", "Arabic", "Chinese", "Danish", "Dutch", "Finnish",
                                  "French", "Greek", "Hebrew", "Hindi", "Italian", "Japanese", "Korean", "Malay",
                                  "Norwegian", "Polish", "Portuguese", "Russian", "Spanish", "Swahili", "Turkish"}));
    using Note = SpeechAudioExportSheetModel::LanguageNote;
    EXPECT_EQ(SpeechAudioExportSheetModel::languageNote("sv"), Note::swedishWarning);
    EXPECT_EQ(SpeechAudioExportSheetModel::languageNote("en"), Note::englishRecommended);
    EXPECT_EQ(SpeechAudioExportSheetModel::languageNote("ja"), Note::experimental);
}

TEST_F(SpeechAudioExportSheetModelTest, VoiceSamplesFollowTheLibraryForNamedSpeakers) {
    const SavedVoiceSample anna = voiceSamples->importSample(makeAudio("anna.wav"), "Anna");
    const SavedVoiceSample gone = voiceSamples->importSample(makeAudio("bo.wav"), "Bo");
    // Bo's preferred sample is then deleted, so the sheet must not preselect it.
    voiceSamples->setPreferredSample(anna.id, "Anna");
    voiceSamples->setPreferredSample(gone.id, "Bo");
    voiceSamples->deleteSample(gone);
    const TranscriptDocument talk = transcript("en-US", {{"Anna", "Hi."}, {"Bo", "Hello."}, {"Speaker 1", "Yes."}});
    SpeechAudioExportSheetModel &model = sheet(talk);
    EXPECT_EQ(model.chatterboxSample("Anna"), anna.id);
    EXPECT_EQ(model.chatterboxSample("Bo"), std::nullopt) << "a deleted sample is not preselected";

    // "Default neural voice" for a named speaker also clears the remembered choice.
    model.setChatterboxSample("Anna", std::nullopt);
    EXPECT_EQ(voiceSamples->preferredSampleID("Anna"), std::nullopt);

    // A new sample for a generic speaker is used here only; for a named one it is remembered.
    model.importVoiceSample("Speaker 1", makeAudio("clip-one.wav"), "clip-one");
    ASSERT_TRUE(model.chatterboxSample("Speaker 1").has_value());
    EXPECT_EQ(voiceSamples->preferredSampleID("Speaker 1"), std::nullopt);
    model.importVoiceSample("Bo", makeAudio("bo2.wav"), "Bo");
    EXPECT_EQ(voiceSamples->preferredSampleID("Bo"), model.chatterboxSample("Bo"));

    const auto before = voiceSamples->samples().size();
    // A missing file throws, adds nothing to the library and leaves Anna without a sample.
    EXPECT_ANY_THROW(model.importVoiceSample("Anna", QString::fromStdString((folder / "missing.wav").string()), "X"));
    EXPECT_EQ(voiceSamples->samples().size(), before);
    EXPECT_EQ(model.chatterboxSample("Anna"), std::nullopt);

    // A second sheet for the same transcript picks up Bo's remembered sample.
    SpeechAudioExportSheetModel next(this->model(), talk.id);
    next.prepareOnAppear();
    EXPECT_EQ(next.chatterboxSample("Bo"), voiceSamples->preferredSampleID("Bo")) << "the next sheet preselects it";
}

TEST_F(SpeechAudioExportSheetModelTest, BusyMeansAnExportRunsAndCanExportFollowsTheSelectedEngine) {
    SpeechAudioExportSheetModel &model = sheet(transcript("sv-SE", {{"Anna", "Hej."}}));
    EXPECT_TRUE(model.canExport()) << "system voices are installed";
    // Once Kokoro is selected, exporting depends on its installation.
    model.setSelectedEngine(Engine::kokoro);
    EXPECT_FALSE(model.canExport());
    EXPECT_EQ(model.installState(Engine::kokoro).phase, Phase::notInstalled);

    kokoro->setIsInstalling(true);
    kokoro->setStage(QStringLiteral("Installing Kokoro…"));
    EXPECT_FALSE(model.isBusy()) << "an installation alone is not an export";
    EXPECT_EQ(model.installState(Engine::kokoro).phase, Phase::installing);
    kokoro->setIsInstalling(false);
    // An installed engine with an earlier error reports the installed phase and keeps the error
    // for display.
    kokoro->installed = true;
    kokoro->setLastError(QStringLiteral("An earlier failure"));
    const EngineInstallState installed = model.installState(Engine::kokoro);
    EXPECT_EQ(installed.phase, Phase::installed);
    EXPECT_EQ(installed.lastError, "An earlier failure") << "shown beside the installed label";
    EXPECT_EQ(installed.installedText, "Installed with 10 preconfigured Swedish voices");
    EXPECT_TRUE(model.canExport());

    // Speaking for someone else is no export of this sheet's.
    neural->setIsGenerating(true);
    EXPECT_FALSE(model.isBusy());
    neural->setIsGenerating(false);

    // The sheet's own Kokoro export: busy, with Kokoro's progress shown.
    kokoro->releaseExport = false;
    // The queued path is what the save dialog returns. With releaseExport false, the Kokoro export
    // keeps running until it is set again.
    chooser->answers.push_back(QString::fromStdString((folder / "kokoro.m4a").string()));
    model.startExport();
    ASSERT_TRUE(waitUntil([&] { return model.isBusy(); }));
    kokoro->setProgress(0.25);
    kokoro->setStage(QStringLiteral("Speaking 1 of 4…"));
    EXPECT_FALSE(model.isExportEnabled());
    EXPECT_EQ(model.progressValue(), 0.25);
    EXPECT_EQ(model.progressText(), "Speaking 1 of 4…");
    // Progress text follows the selected engine, not the running export, so with Engine::apple
    // selected the generic text shows.
    model.setSelectedEngine(Engine::apple);
    EXPECT_EQ(model.progressText(), "Creating spoken audio…");
    kokoro->releaseExport = true;
    ASSERT_TRUE(waitUntil([&] { return dismissals == 1; })) << "written: the sheet closes";
    EXPECT_FALSE(model.isBusy());

    // With no system voices, the Engine::apple selection has nothing to export with.
    synthesis->setVoices({});
    EXPECT_FALSE(model.canExport()) << "no system voice at all";
}

TEST_F(SpeechAudioExportSheetModelTest, CancellingStopsTheSheetsExportButNeverAnInstallation) {
    SpeechAudioExportSheetModel &model = sheet(transcript("sv-SE", {{"Anna", "Hej."}}));
    kokoro->setIsInstalling(true); // started from the settings window
    neural->installed = true;
    neural->releaseExport = false;
    model.setSelectedEngine(Engine::chatterbox);
    chooser->answers.push_back(QString::fromStdString((folder / "neural.m4a").string()));
    model.startExport();
    ASSERT_TRUE(waitUntil([&] { return model.isBusy(); }));

    model.disappear();
    EXPECT_FALSE(neural->isGenerating()) << "the sheet's export ends at once";
    EXPECT_EQ(kokoro->cancels, 0) << "the installation runs on";
    EXPECT_TRUE(kokoro->isInstalling());
    EXPECT_EQ(audio->cancels, 0) << "the sheet exported nothing there";
    // The stopped export leaves the app idle and writes no file, so the sheet is not dismissed.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy() && this->model().status() == AppStatus::idle(); }));
    EXPECT_EQ(dismissals, 0) << "nothing was written";

    // Both engines can still be installed from the sheet after the export was stopped.
    model.install(Engine::chatterbox);
    model.install(Engine::kokoro);
    EXPECT_TRUE(waitUntil([&] { return neural->installs == 1 && kokoro->installs == 1; }));
}

TEST_F(SpeechAudioExportSheetModelTest, AnOriginalAudioExportIsNeitherShownNorStoppedByTheSheet) {
    TranscriptDocument document = transcript("en-US", {{"Anna", "Hello."}});
    const auto source = folder / "input" / "long.wav";
    std::filesystem::create_directories(source.parent_path());
    testsupport::WavFile::write(source, testsupport::WavFile::sine(300, 120, 48000), 48000);
    document.sourceURL = QUrl::fromLocalFile(QString::fromStdString(source.string()));
    modelWith({document}).setSelection(document.id);
    const auto destination = folder / "long – original.m4a";
    chooser->answers.push_back(QString::fromStdString(destination.string()));
    // The original audio export runs through the audio service, which the system voices also write
    // through.
    model().exportOriginalAudio();
    ASSERT_TRUE(waitUntil([&] { return audio->isExporting(); }));

    SpeechAudioExportSheetModel &speech = sheet(document);
    EXPECT_FALSE(speech.isBusy()) << "the sheet shows no progress and no Cancel for it";
    EXPECT_FALSE(speech.isExportEnabled()) << "the system voices write through the same service";
    EXPECT_EQ(speech.runningExportText(),
              "The original audio is still being exported as M4A. Start the next audio export when it has finished.");
    speech.setSelectedEngine(Engine::kokoro);
    kokoro->installed = true;
    EXPECT_TRUE(speech.isExportEnabled()) << "Kokoro writes through its own";
    EXPECT_TRUE(speech.runningExportText().isEmpty());
    speech.setSelectedEngine(Engine::apple);
    // None of these calls touches the original export. Only the sheet's own preview is stopped.
    speech.cancelExport();
    speech.previewVoice("Anna");
    speech.disappear();
    EXPECT_EQ(audio->previewStops, 1) << "the sheet's own voice preview ends with it";
    EXPECT_EQ(audio->cancels, 0);
    EXPECT_TRUE(audio->isExporting());
    ASSERT_TRUE(waitUntil([&] { return !audio->isExporting(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(std::filesystem::exists(destination)) << "the export ran to its end";
    EXPECT_FALSE(model().status().isFailed());
}

TEST_F(SpeechAudioExportSheetModelTest, AnExportHandsOverTheChoicesAsStoredAndClosesOnlyWhenTheFileWasWritten) {
    const SavedVoiceSample anna = voiceSamples->importSample(makeAudio("anna.wav"), "Anna");
    const SavedVoiceSample bo = voiceSamples->importSample(makeAudio("bo.wav"), "Bo");
    SpeechAudioExportSheetModel &model = sheet(transcript("en-US", {{"Anna", "Hi."}, {"Bo", "Hello."}}));
    model.setAppleVoice("Bo", "de-voice");
    model.setSpeechRate(0.9f);
    // A rate set to 0.9 reads back as 0.62, and that stored value is what the export receives.
    EXPECT_FLOAT_EQ(model.speechRate(), 0.62f);

    // The save dialog is cancelled: nothing is written and the sheet stays.
    model.startExport();
    ASSERT_TRUE(waitUntil([&] { return chooser->saved.size() == 1; }));
    EXPECT_EQ(chooser->saved.back().title, "Export Corrected Text as Speech");

    chooser->answers.push_back(QString::fromStdString((folder / "out.m4a").string()));
    model.startExport();
    ASSERT_TRUE(waitUntil([&] { return dismissals == 1; }));
    ASSERT_TRUE(audio->exportedVoices.has_value());
    EXPECT_EQ(audio->exportedVoices->value("Bo"), "de-voice");
    EXPECT_FLOAT_EQ(audio->exportedRate, 0.62f);

    // Chatterbox: a sample deleted after it was chosen leaves its speaker to the default voice.
    model.setSelectedEngine(Engine::chatterbox);
    model.setChatterboxSample("Anna", anna.id);
    model.setChatterboxSample("Bo", bo.id);
    voiceSamples->deleteSample(bo);
    model.setNeuralLanguageCode("de");
    chooser->answers.push_back(QString::fromStdString((folder / "neural.m4a").string()));
    model.startExport();
    ASSERT_TRUE(waitUntil([&] { return dismissals == 2; }));
    ASSERT_TRUE(neural->exportedSamples.has_value());
    EXPECT_EQ(neural->exportedSamples->keys(), QStringList{"Anna"});
    EXPECT_EQ(neural->exportedLanguage, "de");
}

TEST_F(SpeechAudioExportSheetModelTest, APreviewSpeaksTheSpeakersVoice) {
    SpeechAudioExportSheetModel &model = sheet(transcript("de-DE", {{"Anna", "Hallo."}}));
    // The preview uses the speaker's system voice and a sentence that names the speaker.
    model.previewVoice("Anna");
    ASSERT_EQ(audio->previews.size(), 1u);
    EXPECT_EQ(audio->previews.front().first, model.appleVoice("Anna"));
    EXPECT_EQ(audio->previews.front().second, "This is the voice for Anna.");
}
