#include "AppModelFixture.h"

#include "QtTestApplication.h"

#include "QuillonDesk/Model/TranscriptJSONDecoder.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>

namespace quillon::tests {

AppModelTest::AppModelTest() {
    testApplication();
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillonTests"));
    QCoreApplication::setApplicationName(QStringLiteral("QuillonModelTests"));
    QSettings().clear();
    // The review roads are driven through the scripted system language model below, as for a
    // user who chose it; the tests of the default engine clear the choice.
    QSettings().setValue(QStringLiteral("ai.textEngine"), rawValue(AITextEngine::apple));
    std::filesystem::create_directories(folder / "data" / "Quillon");
    std::filesystem::create_directories(folder / "tmp");

    speech = std::make_shared<FakeSpeechService>();
    recognizer = speech;
    whisper = std::make_shared<FakeWhisperService>(
        WhisperService::Environment{QString::fromStdString((folder / "data" / "Quillon" / "WhisperModels").string())});
    speakers = std::make_shared<FakeSpeakerService>(
        SpeakerDiarizationService::Environment{QString::fromStdString((folder / "data" / "Quillon").string())});
    playback = std::make_shared<FakePlaybackService>(PlaybackService::PlayerFactory{},
                                                     PlaybackCopies(PlaybackCopies::folderIn(dataRoot())));
    audioExport = std::make_shared<FakeAudioExportService>();
    SpeechEngineEnvironment engines = SpeechEngineEnvironment::standard();
    engines.dataFolder = dataRoot();
    engines.temporaryFolder = QString::fromStdString((folder / "tmp").string());
    neuralSpeech = std::make_shared<NeuralSpeechService>(engines);
    kokoroSpeech = std::make_shared<KokoroSpeechService>(engines);
    voiceSamples = std::make_shared<VoiceSampleLibrary>(QString::fromStdString((folder / "data" / "Quillon" / "VoiceSamples").string()));
    systemModel = std::make_shared<testsupport::ScriptedSystemLanguageModel>();
    summary = std::make_shared<SummaryService>(systemModel);
    proofreading = std::make_shared<ProofreadingService>(systemModel);
    localModel = std::make_shared<CountingLocalLanguageModelService>(
        LocalLanguageModelService::Configuration{folder / "data" / "Quillon", QStringLiteral("http://127.0.0.1:9"),
                                                 QStringLiteral("ubuntu-x64")});
    chooser = std::make_shared<ScriptedFileChooser>();
    clipboard = std::make_shared<RecordingClipboard>();
}

AppModelTest::~AppModelTest() {
    model_.reset();
    QSettings().clear();
}

AppModel &AppModelTest::model() {
    if (!model_) {
        AppServices services;
        services.speech = recognizer;
        services.whisper = whisper;
        services.speakers = speakers;
        services.summary = summary;
        services.playback = playback;
        services.audioExport = audioExport;
        services.neuralSpeech = neuralSpeech;
        services.kokoroSpeech = kokoroSpeech;
        services.voiceSamples = voiceSamples;
        services.proofreading = proofreading;
        services.localLanguageModel = localModel;
        services.fileChooser = chooser;
        services.clipboard = clipboard;
        services.paths = {dataRoot(), QString::fromStdString((folder / "tmp").string())};
        services.supportedLocales = {QStringLiteral("en-US"), QStringLiteral("sv-SE")};
        services.preferredLanguages = {QStringLiteral("sv-SE")};
        services.extractAudio = extractAudio;
        adjustServices(services);
        model_ = std::make_unique<AppModel>(std::move(services));
    }
    return *model_;
}

AppModel &AppModelTest::restart() {
    model_.reset();
    return model();
}

QString AppModelTest::dataRoot() const { return QString::fromStdString((folder / "data" / "Quillon").string()); }

std::filesystem::path AppModelTest::dataPath(const std::string &relative) const {
    return folder / "data" / "Quillon" / relative;
}

QString AppModelTest::makeAudio(const std::string &name) {
    // A second of 16 kHz silence as a WAV file: enough for the roads, which never decode it here.
    std::string wav("RIFF\x24\x7d\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00"
                    "\x02\x00\x10\x00data\x00\x7d\x00\x00",
                    44);
    wav.append(32000, '\0');
    return QString::fromStdString(folder.write("input/" + name, wav).string());
}

std::vector<TranscriptDocument> AppModelTest::storedDocuments() const {
    // The writer thread may not have written the first list yet (a busy machine): no file is no
    // document, not a damaged file.
    const std::filesystem::path store = folder / "data" / "Quillon" / "transcripts.json";
    if (!std::filesystem::exists(store))
        return {};
    std::ifstream in(store, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return TranscriptJSONDecoder().decodeDocuments(QByteArray::fromStdString(bytes));
}

TranscriptDocument AppModelTest::documentWithSegments(const QString &title, const QStringList &texts) {
    TranscriptDocument document;
    document.title = title;
    double start = 0;
    for (const QString &text : texts) {
        document.segments.push_back(TranscriptSegment(start, start + 1, text, QStringLiteral("Speaker 1")));
        start += 1;
    }
    return document;
}

} // namespace quillon::tests
