#include "EngineModelFolder.h"
#include "PipelineFakes.h"

#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"
#include "testing/TemporaryDirectory.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;
using ventrix::ModelState;

namespace {

constexpr int64_t GERMAN = 50261;

MurmeloConfig configFor(const std::filesystem::path &folder, std::optional<bool> prewarm, std::optional<bool> load) {
    MurmeloConfig config;
    config.modelFolder = folder.string();
    config.prewarm = prewarm;
    config.load = load;
    config.download = false;
    config.verbose = false;
    return config;
}

struct Failure {
    WhisperError::Case errorCase;
    std::string message;
    bool operator==(const Failure &) const = default;
};

Failure failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const WhisperError &error) {
        return {error.errorCase(), error.what()};
    }
    return {WhisperError::Case::initializationError, "no WhisperError"};
}

std::ostream &operator<<(std::ostream &out, const Failure &failure) { return out << int(failure.errorCase) << " " << failure.message; }

/// A text decoder whose vocabulary size says English-only.
class EnglishOnlyDecoder : public FakeTextDecoder {
public:
    std::optional<int64_t> logitsSize() const override { return 51864; }
};

} // namespace

// The decoder's first step puts its weight on the German token, so German is what the model hears,
// whatever the audio and however long it is.
TEST(EngineLanguageDetection, AMultilingualModelNamesTheLanguageOfTheFirstWindow) {
    testsupport::TemporaryDirectory root;
    EngineModelFolder german;
    german.decoder.script = {GERMAN};
    const auto folder = german.write(root / "model");
    const auto engine = Murmelo::create(configFor(folder, true, false));
    ASSERT_EQ(engine->modelState(), ModelState::prewarmed);
    std::vector<ModelState> states;
    engine->modelStateCallback = [&](std::optional<ModelState>, ModelState state) { states.push_back(state); };

    // Shorter than a window: padded. A prewarmed engine loads its models first.
    const auto [language, probabilities] = engine->detectLangauge(std::vector<float>(5 * 16000, 0.1f));
    EXPECT_EQ(language, "de");
    EXPECT_TRUE(probabilities.contains("de"));
    EXPECT_EQ(states, (std::vector{ModelState::loading, ModelState::loaded}));

    // Longer than a window: only the first window reaches the mel model, whose input is one window.
    EXPECT_EQ(engine->detectLangauge(std::vector<float>(31 * 16000, 0.1f)).first, "de");

    // A file longer than 30 seconds is read only as far as the first window.
    const auto wav = root / "speech.wav";
    testsupport::WavFile::write(wav, testsupport::WavFile::sine(220.0, 32.0, 16000), 16000);
    EXPECT_EQ(engine->detectLanguage(wav.string()).first, "de");
    EXPECT_EQ(states.size(), 2u);
}

TEST(EngineLanguageDetection, EachMissingPieceHasItsOwnError) {
    testsupport::TemporaryDirectory root;
    // Model files that exist only as names, since the stages below are replacements that load nothing.
    for (const char *name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        std::filesystem::create_directories(root / "model" / name);
    }
    const auto source = testsupport::sharedFixtures() / "tokenizers" / "whisper-small";
    for (const char *name : {"tokenizer.json", "tokenizer_config.json"}) std::filesystem::copy_file(source / name, root / "model" / name);

    auto config = configFor(root / "model", false, false);
    auto mel = std::make_shared<FakeFeatureExtractor>();
    auto decoder = std::make_shared<FakeTextDecoder>();
    config.featureExtractor = mel;
    config.audioEncoder = std::make_shared<FakeAudioEncoder>();
    config.textDecoder = decoder;
    const auto engine = Murmelo::create(config);

    // A missing file fails before anything is loaded.
    const auto missing = (root / "missing.wav").string();
    EXPECT_EQ(failureOf([&] { engine->detectLanguage(missing); }),
              (Failure{WhisperError::Case::loadAudioFailed, "Resource path does not exist " + missing}));
    EXPECT_EQ(engine->modelState(), ModelState::unloaded);

    const std::vector<float> audio(16000, 0.1f);
    decoder->detected = "fr";
    EXPECT_EQ(engine->detectLangauge(audio).first, "fr");
    EXPECT_EQ(engine->modelState(), ModelState::loaded);

    decoder->detectionFails = true;
    EXPECT_EQ(failureOf([&] { engine->detectLangauge(audio); }),
              (Failure{WhisperError::Case::decodingFailed, "Language detection failed"}));
    decoder->detectionFails = false;

    mel->fail = true;
    EXPECT_EQ(failureOf([&] { engine->detectLangauge(audio); }), (Failure{WhisperError::Case::transcriptionFailed, "Mel output is nil"}));
    mel->fail = false;

    EXPECT_EQ(failureOf([&] { engine->detectLangauge({}); }), (Failure{WhisperError::Case::transcriptionFailed, "Audio samples are nil"}));

    engine->setTokenizer(nullptr);
    EXPECT_EQ(failureOf([&] { engine->detectLangauge(audio); }),
              (Failure{WhisperError::Case::tokenizerUnavailable, "Tokenizer is unavailable"}));

    // An English-only model is told before a missing tokenizer.
    auto englishOnly = std::make_shared<EnglishOnlyDecoder>();
    engine->setTextDecoder(englishOnly);
    const Failure notSupported{WhisperError::Case::decodingFailed, "Language detection not supported for this model"};
    EXPECT_EQ(failureOf([&] { engine->detectLangauge(audio); }), notSupported);
    // Also when that is learnt only from loading the models on the way.
    englishOnly->setIsModelMultilingual(true);
    engine->unloadModels();
    EXPECT_EQ(failureOf([&] { engine->detectLangauge(audio); }), notSupported);
    EXPECT_EQ(engine->modelState(), ModelState::loaded);
    EXPECT_NE(engine->tokenizer(), nullptr);
    EXPECT_EQ(englishOnly->detections, 0);
}
