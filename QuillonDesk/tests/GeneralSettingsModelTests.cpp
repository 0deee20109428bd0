#include "SheetModelFixture.h"

#include "QuillonDesk/Settings/GeneralSettingsModel.h"

#include <QSignalSpy>

using namespace quillon;
using namespace quillon::tests;
using State = PermissionStatus::State;

namespace {

class ScriptedMicrophone : public MicrophoneAuthorization {
public:
    explicit ScriptedMicrophone(std::vector<std::string> &asked) : asked_(asked) {}
    Status current = Status::restricted;
    Status status() const override { return current; }
    bool requestAccess() override {
        asked_.push_back("microphone");
        current = Status::authorized;
        return true;
    }

private:
    std::vector<std::string> &asked_;
};

class ScriptedSpeechAuthorization : public platform::speech::SpeechAuthorization {
public:
    explicit ScriptedSpeechAuthorization(std::vector<std::string> &asked) : asked_(asked) {}
    platform::speech::SpeechAuthorizationStatus current = platform::speech::SpeechAuthorizationStatus::notDetermined;
    platform::speech::SpeechAuthorizationStatus status() const override { return current; }
    platform::speech::SpeechAuthorizationStatus request() override {
        asked_.push_back("speech");
        current = platform::speech::SpeechAuthorizationStatus::denied;
        return current;
    }

private:
    std::vector<std::string> &asked_;
};

class GeneralSettingsModelTest : public SheetModelTest {
protected:
    GeneralSettingsModel &settings() {
        if (!settings_)
            settings_ = std::make_unique<GeneralSettingsModel>(model(), availability());
        return *settings_;
    }
    std::unique_ptr<GeneralSettingsModel> settings_;
};

} // namespace

TEST(PermissionStatusLabels, EachStateReadsTheSameForBothPermissions) {
    using Mic = MicrophoneAuthorization::Status;
    using Speech = platform::speech::SpeechAuthorizationStatus;
    const std::vector<std::tuple<Mic, Speech, TintedLabel>> cases{
        {Mic::notDetermined, Speech::notDetermined, {"Not requested", "questionmark.circle", Tint::secondary}},
        {Mic::authorized, Speech::authorized, {"Allowed", "checkmark.circle.fill", Tint::green}},
        {Mic::denied, Speech::denied, {"Denied", "exclamationmark.triangle.fill", Tint::orange}},
        {Mic::restricted, Speech::restricted, {"Restricted", "exclamationmark.triangle.fill", Tint::orange}},
    };
    for (const auto &[microphone, speech, label] : cases) {
        EXPECT_EQ(PermissionStatus::label(PermissionStatus::of(microphone)), label) << label.text.toStdString();
        EXPECT_EQ(PermissionStatus::label(PermissionStatus::of(speech)), label) << label.text.toStdString();
    }
}

TEST_F(GeneralSettingsModelTest, RequestAccessAsksForTheMicrophoneFirstThenReadsBothStatesAgain) {
    std::vector<std::string> asked;
    auto microphone = std::make_shared<ScriptedMicrophone>(asked);
    auto speechPermission = std::make_shared<ScriptedSpeechAuthorization>(asked);
    recognizer = std::make_shared<SpeechService>(SpeechService::Dependencies{{}, speechPermission, microphone, {}, {}});
    GeneralSettingsModel &model = settings();
    EXPECT_EQ(model.microphoneStatus().text, "Restricted");
    EXPECT_EQ(model.speechStatus().text, "Not requested");

    // A restricted microphone is not asked; the undecided recognizer is.
    QSignalSpy refreshed(&model, &GeneralSettingsModel::permissionsRefreshed);
    model.requestAccess();
    EXPECT_EQ(asked, std::vector<std::string>{"speech"});
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(model.speechStatus().text, "Denied");

    microphone->current = MicrophoneAuthorization::Status::notDetermined;
    speechPermission->current = platform::speech::SpeechAuthorizationStatus::notDetermined;
    asked.clear();
    model.requestAccess();
    EXPECT_EQ(asked, (std::vector<std::string>{"microphone", "speech"}));
    EXPECT_EQ(model.microphoneStatus().text, "Allowed");
}

TEST_F(GeneralSettingsModelTest, TheRecognitionRowsFollowTheEngine) {
    GeneralSettingsModel &model = settings();
    AppModel &app = this->model();
    app.setTranscriptionEngine(TranscriptionEngine::whisper);
    app.setPreferAutomaticLanguage(true);
    EXPECT_TRUE(model.showsAutomaticLanguage());
    EXPECT_EQ(model.processingText(), "Always local on this computer");
    app.setTranscriptionEngine(TranscriptionEngine::apple);
    EXPECT_FALSE(model.showsAutomaticLanguage());
    EXPECT_EQ(model.processingText(), "Local when the language is supported");
    app.setTranscriptionEngine(TranscriptionEngine::whisper);
    EXPECT_TRUE(app.preferAutomaticLanguage()) << "the model keeps the value while the row is hidden";
    EXPECT_EQ(GeneralSettingsModel::engineTitle(TranscriptionEngine::apple), "System Speech");

    const QList<GeneralSettingsModel::LanguageRow> languages = model.languageRows();
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].identifier, "en-US");
    EXPECT_EQ(languages[0].title, "English (United States)");
    EXPECT_EQ(languages[1].title, "Swedish (Sweden)");

    const auto formats = GeneralSettingsModel::formatRows();
    ASSERT_EQ(formats.size(), 6);
    EXPECT_EQ(formats.front().second, "Text");
    EXPECT_EQ(formats.back().second, "JSON");
}

TEST_F(GeneralSettingsModelTest, SwitchingDetectionOnWithoutTheModelAsksToDownloadItAndLeavesItOff) {
    GeneralSettingsModel &model = settings();
    EXPECT_EQ(model.speakerModelLabel(),
              (TintedLabel{"Download required · approximately 12 MB", "exclamationmark.triangle", Tint::orange}));
    model.setSpeakerDetection(false);
    EXPECT_FALSE(model.isSpeakerDetectionEnabled());

    QSignalSpy asked(&model, &GeneralSettingsModel::speakerDownloadConfirmationChanged);
    model.setSpeakerDetection(true);
    EXPECT_TRUE(model.isSpeakerDownloadConfirmationPresented());
    EXPECT_FALSE(model.isSpeakerDetectionEnabled());
    model.answerSpeakerDownloadConfirmation(false);
    EXPECT_FALSE(model.isSpeakerDownloadConfirmationPresented());
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(scriptedSpeakers->downloads, 0);

    // "Download": once the model is there, detection is on and the row turns green.
    model.setSpeakerDetection(true);
    model.answerSpeakerDownloadConfirmation(true);
    ASSERT_TRUE(waitUntil([&] { return model.isSpeakerModelInstalled(); }));
    EXPECT_TRUE(model.isSpeakerDetectionEnabled());
    EXPECT_EQ(model.speakerModelLabel().text, "Voxtrel · Pyannote");

    // With the model installed the toggle switches at once.
    model.setSpeakerDetection(false);
    model.setSpeakerDetection(true);
    EXPECT_TRUE(model.isSpeakerDetectionEnabled());
    EXPECT_FALSE(model.isSpeakerDownloadConfirmationPresented());

    // A model folder removed behind the application's back counts as missing.
    std::filesystem::remove_all(scriptedSpeakers->modelFolder);
    EXPECT_FALSE(model.isSpeakerModelInstalled());
}

TEST_F(GeneralSettingsModelTest, TheSpeakerCountStoresNothingForAutomatic) {
    GeneralSettingsModel &model = settings();
    const auto rows = GeneralSettingsModel::speakerCountRows();
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows.front(), std::make_pair(0, QStringLiteral("Automatic")));
    EXPECT_EQ(rows.back(), std::make_pair(10, QStringLiteral("10")));
    model.setSpeakerCount(3);
    EXPECT_EQ(scriptedSpeakers->expectedSpeakerCount(), 3);
    model.setSpeakerCount(0);
    EXPECT_EQ(scriptedSpeakers->expectedSpeakerCount(), std::nullopt);
    EXPECT_EQ(model.speakerCount(), 0);
}

TEST_F(GeneralSettingsModelTest, TheAIEngineSectionTellsWhetherTheEngineIsReady) {
    GeneralSettingsModel &model = settings();
    systemModel->setSupportedBySystem(false);
    EXPECT_EQ(model.aiStatusLabel(), (TintedLabel{"Unavailable", "exclamationmark.triangle", Tint::orange}));
    EXPECT_EQ(model.aiDetailText(), "Local AI summaries require a newer version of the system. Choose Downloaded local "
                                    "model in Settings > General.");
    EXPECT_FALSE(model.showsLocalModelPicker());
    systemModel->setSupportedBySystem(true);
    EXPECT_EQ(model.aiStatusLabel().text, "Ready");

    this->model().setAITextEngine(AITextEngine::downloaded);
    localModel->setSelectedModelID(QStringLiteral("no-such-model"));
    EXPECT_TRUE(model.showsLocalModelPicker());
    const auto rows = model.localModelRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, "Gemma 3 · 1B · not downloaded");
    EXPECT_EQ(model.aiStatusLabel().text, "Unavailable");
    EXPECT_EQ(model.aiDetailText(), "Gemma 3 · 1B must be downloaded in Settings > Models.")
        << "an unknown selection stands for the first recommended model";

    installLanguageModel();
    EXPECT_EQ(model.localModelRows()[0].title, "Gemma 3 · 1B");
    EXPECT_EQ(model.aiStatusLabel(), (TintedLabel{"Ready", "checkmark.circle.fill", Tint::green}));
}
