#include "EngineModelFolder.h"
#include "LogCapture.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Decoding/TranscribeTask.h"
#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr int64_t kWindow = 480000; // the test mel model's input length
constexpr int64_t HELLO = 2425, WORLD = 1002, DOT = 13, END = 50257, TIME_BEGIN = 50364;

int64_t timeToken(double seconds) { return TIME_BEGIN + int64_t(std::lround(seconds / 0.02)); }

// Newer tokenizer files list the timestamp tokens "<|0.00|>" … "<|30.00|>" from 50364 on; the
// shared fixture predates them, and without them no timestamp can be told from text.
void addTimestampTokens(const std::filesystem::path &tokenizerFile) {
    auto json = nlohmann::json::parse(std::ifstream(tokenizerFile));
    for (int i = 0; i <= 1500; ++i) {
        char content[32];
        std::snprintf(content, sizeof content, "<|%.2f|>", i * 0.02);
        json["added_tokens"].push_back({{"id", TIME_BEGIN + i}, {"content", content}, {"single_word", false}, {"lstrip", false},
                                        {"rstrip", false}, {"normalized", false}, {"special", true}});
    }
    std::ofstream(tokenizerFile) << json.dump();
}

// The decoder says " Hello world." from 0.00 s to 1.00 s in every window, with each token aligned
// to a known frame so that word timings come out as well.
const testsupport::TemporaryDirectory &testModelFolder() {
    static const testsupport::TemporaryDirectory folder("engine-arrays");
    static const bool written = [] {
        EngineModelFolder model;
        model.decoder.script = {0, 0, 0, HELLO, WORLD, DOT, timeToken(1.0), END};
        model.decoder.frames = {0, 0, 0, 10, 25, 30, 50, 50};
        model.write(folder.path());
        addTimestampTokens(folder / "tokenizer.json");
        return true;
    }();
    (void)written;
    return folder;
}

// An engine over the test folder that counts its model loads, can lose its tokenizer after loading,
// and has hooks to watch and break runs.
class FolderEngine : public Murmelo {
public:
    using Murmelo::Murmelo;
    using Murmelo::transcribe;

    bool withTokenizer = true;
    /// Every model load fails, as with a broken model folder.
    bool failLoads = false;
    std::atomic<int> loads{0};
    std::atomic<int> tasksBuilt{0};
    /// Called with every array the batch hands back to the engine; may throw to fail it.
    std::function<void(const std::vector<float> &)> beforeArray;

    /// Models are left unloaded, so the first transcription loads them.
    static std::shared_ptr<FolderEngine> make() { return Murmelo::create<FolderEngine>(configuration()); }

    static MurmeloConfig configuration() {
        MurmeloConfig config;
        config.verbose = false;
        config.modelFolder = testModelFolder().path().string();
        config.tokenizerFolder = testModelFolder().path();
        config.prewarm = false;
        config.load = false;
        config.download = false;
        return config;
    }

    void loadModels(bool prewarmMode) override {
        ++loads;
        if (failLoads) throw WhisperError::modelsUnavailable("The models could not be loaded.");
        Murmelo::loadModels(prewarmMode);
        if (!withTokenizer) setTokenizer(nullptr);
    }

    std::shared_ptr<TranscribeTask> setupTranscribeTask(TranscriptionTimings timings, std::shared_ptr<ventrix::Progress> progress,
                                                        std::shared_ptr<AudioProcessing> processor, std::shared_ptr<AudioEncoding> encoder,
                                                        std::shared_ptr<FeatureExtracting> extractor, std::shared_ptr<SegmentSeeking> seeker,
                                                        std::shared_ptr<TextDecoding> decoder,
                                                        std::shared_ptr<const WhisperTokenizer> tokenizer) override {
        ++tasksBuilt;
        return Murmelo::setupTranscribeTask(timings, std::move(progress), std::move(processor), std::move(encoder),
                                            std::move(extractor), std::move(seeker), std::move(decoder), std::move(tokenizer));
    }

    Results transcribe(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &options = std::nullopt,
                       const DecodingProgressCallback &callback = nullptr, const SegmentDiscoveryCallback &segmentCallback = nullptr,
                       std::stop_token stop = {}) override {
        if (beforeArray) beforeArray(audioArray);
        return Murmelo::transcribe(audioArray, options, callback, segmentCallback, std::move(stop));
    }
};

/// The default audio stage, counting the model windows it cuts and those holding NaN or infinity.
class WindowWatcher : public AudioProcessor {
public:
    std::atomic<int> windows{0};
    std::atomic<int> nonFiniteWindows{0};
    std::optional<platform::ml::MLMultiArray> padOrTrimAudio(const std::vector<float> &samples, int64_t startIndex,
                                                             int64_t length) const override {
        auto window = AudioProcessor::padOrTrimAudio(samples, startIndex, length);
        auto &self = const_cast<WindowWatcher &>(*this);
        ++self.windows;
        if (window && AudioProcessor::hasNonFiniteSamples(
                          std::span<const float>(window->data<float>(), size_t(window->count())))) {
            ++self.nonFiniteWindows;
        }
        return window;
    }
};

DecodingOptions voiceChunking() {
    return DecodingOptions::make({.topK = 1, .chunkingStrategy = ChunkingStrategy::vad});
}

std::vector<float> speech(int64_t samples, int64_t from = 0) {
    std::vector<float> tone(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i) tone[size_t(i)] = 0.5f * std::sin(float(from + i) * 2.0f * float(M_PI) * 220.0f / 16000.0f);
    return tone;
}

std::stop_token stoppedToken() {
    auto source = std::make_shared<std::stop_source>();
    source->request_stop();
    return source->get_token(); // the token keeps the stop state alive
}

// 20 s of speech, 5 s of silence, 25 s of speech: the chunker cuts in the middle of the pause.
std::vector<float> speechPauseSpeech() {
    auto audio = speech(320000);
    audio.resize(400000, 0.0f);
    const auto rest = speech(400000, 400000);
    audio.insert(audio.end(), rest.begin(), rest.end());
    return audio;
}

} // namespace

// Which road a call takes, where its segments are reported and which offset they carry.
TEST(EngineArrayTranscription, DirectRoadReportsShiftedSegmentsAndReturnsUnshiftedResults) {
    auto engine = FolderEngine::make();
    EXPECT_EQ(engine->modelState(), ventrix::ModelState::unloaded);

    // Exactly one window takes the direct road even when chunking by voice is asked for; one
    // sample more is chunked (its results carry the chunk's seek time).
    const auto direct = engine->transcribe(speech(kWindow), voiceChunking());
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_FALSE(direct[0]->seekTime().has_value());
    EXPECT_EQ(direct[0]->text(), "Hello world.");
    EXPECT_EQ(engine->loads, 1) << "the first call loads the models, later calls find them loaded";
    {
        LogCapture log;
        auto verbose = voiceChunking();
        verbose.verbose = true;
        const auto chunked = engine->transcribe(speech(kWindow + 1), verbose);
        ASSERT_EQ(chunked.size(), 1u);
        EXPECT_EQ(chunked[0]->seekTime(), 0.0f);
        EXPECT_TRUE(log.contains("Found 1 VAD chunks"));
        const auto lines = log.lines();
        const auto total = std::find(lines.begin(), lines.end(), "Total Transcription Results: 1");
        ASSERT_NE(total, lines.end());
        ASSERT_NE(total + 1, lines.end());
        EXPECT_EQ(*(total + 1), "[Result 0]");
        EXPECT_TRUE(log.contains("[Segment 0]")) << "the summary lists the result's segments";
    }
    EXPECT_FALSE(engine->transcribe(speech(kWindow + 1), DecodingOptions::make({.topK = 1}))[0]->seekTime().has_value());

    // A seek offset of one second moves what the segment callback sees, words included, but not the result.
    std::vector<TranscriptionSegment> reported;
    const auto options = DecodingOptions::make({.topK = 1, .wordTimestamps = true});
    const auto results = engine->transcribe(speech(32000), int64_t(16000), options, nullptr,
                                            [&](const std::vector<TranscriptionSegment> &segments) {
                                                reported.insert(reported.end(), segments.begin(), segments.end());
                                            });
    ASSERT_EQ(results.size(), 1u);
    const auto segments = results[0]->segments();
    ASSERT_EQ(segments.size(), 1u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(segments[0].seek, 0);
    EXPECT_FLOAT_EQ(segments[0].start, 0.0f);
    EXPECT_EQ(reported[0].seek, 16000);
    EXPECT_FLOAT_EQ(reported[0].start, segments[0].start + 1.0f);
    EXPECT_FLOAT_EQ(reported[0].end, segments[0].end + 1.0f);
    EXPECT_EQ(reported[0].text, segments[0].text);
    ASSERT_TRUE(segments[0].words && !segments[0].words->empty());
    ASSERT_EQ(reported[0].words->size(), segments[0].words->size());
    for (size_t i = 0; i < segments[0].words->size(); ++i) {
        EXPECT_FLOAT_EQ((*reported[0].words)[i].start, (*segments[0].words)[i].start + 1.0f);
        EXPECT_FLOAT_EQ((*reported[0].words)[i].end, (*segments[0].words)[i].end + 1.0f);
    }

    // Without a callback of its own the call reports to the engine's callback as it is at that moment.
    std::vector<std::string> first, second;
    engine->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment> &s) { first.push_back(s.at(0).text); };
    engine->transcribe(speech(32000), options);
    engine->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment> &s) { second.push_back(s.at(0).text); };
    engine->transcribe(speech(32000), options);
    EXPECT_EQ(first, std::vector<std::string>{segments[0].text});
    EXPECT_EQ(second, std::vector<std::string>{segments[0].text});
    EXPECT_EQ(engine->loads, 1);
}

// Audio with a pause is cut there; chunks are transcribed side by side and their results moved to
// their place in the audio. A failed chunk is left out, a recording whose chunks all fail is an error.
TEST(EngineArrayTranscription, VoiceRoadShiftsChunkResultsAndReportsFailures) {
    auto engine = FolderEngine::make();
    const auto audio = speechPauseSpeech();
    constexpr int64_t cut = 360000; // the middle of the pause

    std::mutex lock;
    std::vector<TranscriptionSegment> reported;
    engine->segmentDiscoveryCallback = [&](const std::vector<TranscriptionSegment> &segments) {
        std::lock_guard guard(lock);
        reported.insert(reported.end(), segments.begin(), segments.end());
    };
    const auto results = engine->transcribe(audio, int64_t(32000), voiceChunking(), nullptr, nullptr);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->seekTime(), 0.0f);
    EXPECT_EQ(results[1]->seekTime(), 22.5f);
    const auto late = results[1]->segments();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].seek, cut);
    EXPECT_FLOAT_EQ(late[0].start, 22.5f);
    EXPECT_FLOAT_EQ(late[0].end, 23.5f);
    EXPECT_EQ(results[0]->segments().at(0).seek, 0);
    EXPECT_EQ(engine->loads, 1) << "chunks that start together load the models once";
    EXPECT_EQ(engine->progress()->totalUnitCount(), 0) << "a finished progress is replaced by a fresh one";

    // The segment callback sees the call's own offset on top of each chunk's.
    std::sort(reported.begin(), reported.end(), [](const auto &a, const auto &b) { return a.seek < b.seek; });
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].seek, 32000);
    EXPECT_FLOAT_EQ(reported[0].start, 2.0f);
    EXPECT_EQ(reported[1].seek, cut + 32000);
    EXPECT_FLOAT_EQ(reported[1].start, 24.5f);

    // The hook sits on the form the batch calls, so the whole recording goes through the offset form.
    // The first chunk fails: the second one's results still arrive, moved by its own offset.
    engine->segmentDiscoveryCallback = nullptr;
    engine->beforeArray = [](const std::vector<float> &samples) {
        if (samples.size() == size_t(cut)) throw WhisperError::decodingFailed("first chunk broke");
    };
    {
        LogCapture log;
        const auto survivors = engine->transcribe(audio, int64_t(0), voiceChunking());
        ASSERT_EQ(survivors.size(), 1u);
        EXPECT_EQ(survivors[0]->seekTime(), 22.5f);
        EXPECT_FLOAT_EQ(survivors[0]->segments().at(0).start, 22.5f);
        EXPECT_TRUE(log.contains("Error transcribing chunk 0: first chunk broke"));
    }

    // Every chunk fails: the first chunk's error reaches the caller instead of an empty transcript.
    engine->beforeArray = [](const std::vector<float> &samples) {
        throw WhisperError::decodingFailed("chunk of " + std::to_string(samples.size()) + " samples broke");
    };
    try {
        engine->transcribe(audio, int64_t(0), voiceChunking());
        FAIL() << "a recording whose chunks all failed must not look transcribed";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::decodingFailed);
        EXPECT_STREQ(error.what(), "chunk of 360000 samples broke");
    }

    // Chunks stopped by the caller end the call as cancelled, not as a shorter transcript.
    engine->beforeArray = nullptr;
    EXPECT_THROW(engine->transcribe(audio, int64_t(0), voiceChunking(), nullptr, nullptr, stoppedToken()), ventrix::CancellationError);
}

// NaN and infinity in the caller's samples reach no model, on the direct road or the voice road:
// they are silence from where the audio enters the engine.
TEST(EngineArrayTranscription, NonFiniteSamplesReachTheModelsAsSilence) {
    auto engine = FolderEngine::make();
    auto watcher = std::make_shared<WindowWatcher>();
    engine->setAudioProcessor(watcher);
    auto spoiled = [](std::vector<float> audio) {
        audio[100] = std::numeric_limits<float>::quiet_NaN();
        audio[5000] = std::numeric_limits<float>::infinity();
        audio[audio.size() - 1000] = -std::numeric_limits<float>::infinity();
        return audio;
    };
    // One window on the direct road; two chunks, spoiled on both sides of the pause, on the voice road.
    const std::vector<std::pair<std::vector<float>, DecodingOptions>> calls = {
        {spoiled(speech(160000)), DecodingOptions::make({.topK = 1})}, {spoiled(speechPauseSpeech()), voiceChunking()}};
    for (const auto &[audio, options] : calls) {
        const auto untouched = audio;
        const auto results = engine->transcribe(audio, options);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results[0]->text(), "Hello world.");
        EXPECT_TRUE(std::isnan(audio[100])) << "the caller's own samples are left as they were";
        EXPECT_EQ(std::memcmp(audio.data(), untouched.data(), audio.size() * sizeof(float)), 0);
    }
    EXPECT_EQ(watcher->windows, 3);
    EXPECT_EQ(watcher->nonFiniteWindows, 0);
}

// An engine that no shared pointer owns (one on the stack) takes the voice road like any other.
TEST(EngineArrayTranscription, AnEngineNoSharedPointerOwnsTakesTheVoiceRoad) {
    const auto config = FolderEngine::configuration();
    FolderEngine unowned(config);
    unowned.initialize(config);
    const auto results = unowned.transcribe(speechPauseSpeech(), int64_t(0), voiceChunking());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->seekTime(), 22.5f);
}

// Models that fail to load fail the call once: its chunks and arrays share the one failure
// instead of loading again each. The next call tries again.
TEST(EngineArrayTranscription, AFailedModelLoadFailsTheCallOnce) {
    auto engine = FolderEngine::make();
    engine->failLoads = true;
    const auto expectLoadFailure = [](const std::function<void()> &call) {
        try {
            call();
            ADD_FAILURE() << "the call went on without models";
        } catch (const WhisperError &error) {
            EXPECT_EQ(error.errorCase(), WhisperError::Case::modelsUnavailable);
        }
    };
    auto longAudio = speechPauseSpeech();
    for (int i = 0; i < 3; ++i)
        longAudio.insert(longAudio.end(), longAudio.begin(), longAudio.begin() + 800000);
    expectLoadFailure([&] { engine->transcribe(longAudio, int64_t(0), voiceChunking()); });
    EXPECT_EQ(engine->loads, 1);

    const auto outcomes = engine->transcribeWithResults({speech(16000), speech(16000), speech(16000)},
                                                        DecodingOptions::make({.topK = 1}));
    ASSERT_EQ(outcomes.size(), 3u);
    for (const auto &outcome : outcomes) {
        expectLoadFailure([&] { std::rethrow_exception(std::get<std::exception_ptr>(outcome)); });
    }
    EXPECT_EQ(engine->loads, 2);

    engine->failLoads = false;
    EXPECT_EQ(engine->transcribe(speech(16000), DecodingOptions::make({.topK = 1})).size(), 1u);
    EXPECT_EQ(engine->loads, 3);
}

// Clip times that are no finite number of seconds are refused on both roads, before any work:
// NaN would stand for the whole audio and infinity for none of it.
TEST(EngineArrayTranscription, NonFiniteClipTimesAreRefused) {
    auto engine = FolderEngine::make();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto &clips : {std::vector<float>{nan}, std::vector<float>{0.0f, inf}, std::vector<float>{-inf, 5.0f}}) {
        for (auto options : {DecodingOptions::make({.topK = 1}), voiceChunking()}) {
            options.clipTimestamps = clips;
            try {
                engine->transcribe(speechPauseSpeech(), options);
                ADD_FAILURE() << "non-finite clip times were transcribed";
            } catch (const WhisperError &error) {
                EXPECT_EQ(error.errorCase(), WhisperError::Case::transcriptionFailed);
                EXPECT_STREQ(error.what(), "The clip times must be finite numbers of seconds.");
            }
        }
    }
    EXPECT_EQ(engine->tasksBuilt, 0);
}

// A run needs its tokenizer and must not start once the caller has asked to stop.
TEST(EngineArrayTranscription, RunStopsWithoutTokenizerAndWhenAlreadyCancelled) {
    auto engine = FolderEngine::make();
    engine->withTokenizer = false;
    try {
        engine->runTranscribeTask(speech(16000), std::nullopt, nullptr, nullptr);
        FAIL() << "no tokenizer";
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::tokenizerUnavailable);
        EXPECT_STREQ(error.what(), "Tokenizer is unavailable");
    }
    EXPECT_EQ(engine->loads, 1) << "models are loaded before the tokenizer is asked for";
    EXPECT_EQ(engine->tasksBuilt, 0);

    engine->withTokenizer = true;
    engine->loadModels(false);
    const auto before = engine->progress();
    EXPECT_THROW(engine->runTranscribeTask(speech(16000), std::nullopt, nullptr, nullptr, stoppedToken()),
                 ventrix::CancellationError);
    EXPECT_EQ(engine->tasksBuilt, 0);
    EXPECT_NE(engine->progress(), before) << "a cancelled run leaves a fresh progress behind";
}
