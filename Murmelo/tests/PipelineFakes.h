/*
 * Provides test doubles for the transcription pipeline stages, so the engine's control flow can
 * run without models. The audio stage replays a fixed buffer and counts live starts and stops. The
 * mel and encoder stages return half-precision arrays of fixed shape. The text decoder records
 * each decodeWindow call and answers from a script. windowResult builds such answers, and the
 * seeker replaces seeks and segments from a queue after running the real one. Fields are public,
 * so tests set scripts and read the recordings directly.
 */
#pragma once

#include "FakeTokenizer.h"

#include "Murmelo/Audio/AudioProcessing.h"
#include "Murmelo/Decoding/GreedyTokenSampler.h"
#include "Murmelo/Decoding/SegmentSeeker.h"
#include "Murmelo/Decoding/TextDecoding.h"
#include "Murmelo/Models/AudioEncoding.h"
#include "Murmelo/Models/FeatureExtracting.h"

#include <deque>
#include <functional>
#include <mutex>

namespace murmelo::testing {

using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

/// An audio stage that only cuts windows (its default) and replays a fixed capture.
class FakeAudioProcessing : public AudioProcessing {
public:
    // Returned by audioSamples; tests extend it with append.
    std::vector<float> captured;
    std::vector<float> energy;
    // Incremented by startLiveCapture and stopLiveCapture without the mutex.
    int starts = 0;
    int stops = 0;
    // Kept so a test can call it to feed buffers as live capture would.
    BufferCallback callback;
    // The sample count of each input passed to padOrTrimAudio, not the length it was asked for.
    std::vector<int64_t> windowLengths;

    std::optional<platform::ml::MLMultiArray> padOrTrimAudio(const std::vector<float> &samples, int64_t startIndex,
                                                             int64_t length) const override {
        // The override is const, so recording needs a cast; the cut itself is left to the base
        // class.
        const_cast<FakeAudioProcessing *>(this)->windowLengths.push_back(int64_t(samples.size()));
        return AudioProcessing::padOrTrimAudio(samples, startIndex, length);
    }
    std::vector<float> audioSamples() const override {
        // Returns a copy under the lock, since a test may append from another thread.
        std::lock_guard lock(mutex);
        return captured;
    }
    // Does nothing, so the captured buffer never shrinks.
    void trimBufferedSamples(int64_t) override {}
    std::vector<float> relativeEnergy() const override {
        std::lock_guard lock(mutex);
        return energy;
    }
    // A fixed 20; the setter below ignores its value.
    int64_t relativeEnergyWindow() const override { return 20; }
    void setRelativeEnergyWindow(int64_t) override {}
    void startLiveCapture(std::optional<uint32_t>, BufferCallback bufferCallback) override {
        ++starts;
        callback = std::move(bufferCallback);
    }
    // Offers no stream; only the callback form of live capture is faked.
    std::shared_ptr<AudioSampleStream> startLiveCaptureStream(std::optional<uint32_t>) override { return nullptr; }
    void pauseLiveCapture() override {}
    void stopLiveCapture() override { ++stops; }
    void resumeLiveCapture(std::optional<uint32_t>, BufferCallback) override {}

    void append(const std::vector<float> &samples) {
        std::lock_guard lock(mutex);
        captured.insert(captured.end(), samples.begin(), samples.end());
    }

    // Guards captured and energy; mutable so the const getters can lock it.
    mutable std::mutex mutex;
};

/// Mel and encoder stages that hand back small arrays without running a model.
class FakeFeatureExtractor : public FeatureExtracting {
public:
    // Empty unless a test sets a window length.
    std::optional<int64_t> window;
    // When set, logMelSpectrogram returns empty so the failure path runs.
    bool fail = false;
    std::optional<int64_t> melCount() const override { return 80; }
    std::optional<int64_t> windowSamples() const override { return window; }
    std::optional<FeatureExtractorOutputType> logMelSpectrogram(const AudioProcessorOutputType &, std::stop_token) override {
        if (fail) return std::nullopt;
        // Shape 1×80×1×3000 in float16, matching melCount 80; the contents are never set here.
        return FeatureExtractorOutputType(MLMultiArray({1, 80, 1, 3000}, MLMultiArrayDataType::float16));
    }
};

class FakeAudioEncoder : public AudioEncoding {
public:
    std::optional<int64_t> embedSize() const override { return 2; }
    std::optional<AudioEncoderOutputType> encodeFeatures(const FeatureExtractorOutputType &, std::stop_token) override {
        // 1×2×1×1500, matching the embed size 2 and the decoder's windowSize 1500.
        return AudioEncoderOutputType(MLMultiArray({1, 2, 1, 1500}, MLMultiArrayDataType::float16));
    }
};

/// A text decoder whose windows and detections are scripted per call.
class FakeTextDecoder : public TextDecoding {
public:
    struct Call {
        std::vector<int64_t> prompt;
        float temperature;
        std::optional<std::string> language;
        // The value at index 5 of the key padding mask as the caller passed it in.
        double paddingMaskAtFive;
    };
    // Gets the zero-based index of the call: the first window gets 0.
    std::function<DecodingResult(int call, const DecodingInputs &inputs, const DecodingOptions &options)> script;
    // The language that detectLanguage reports, "en" when unset.
    std::optional<std::string> detected;
    bool detectionFails = false;
    std::vector<Call> calls;
    int detections = 0;

    std::shared_ptr<const WhisperTokenizer> tokenizer() const override { return tokenizer_; }
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) override { tokenizer_ = std::move(tokenizer); }
    bool isModelMultilingual() const override { return multilingual_; }
    void setIsModelMultilingual(bool multilingual) override { multilingual_ = multilingual; }
    std::vector<std::shared_ptr<const LogitsFiltering>> logitsFilters() const override { return {}; }
    void setLogitsFilters(std::vector<std::shared_ptr<const LogitsFiltering>>) override {}
    bool supportsWordTimestamps() const override { return true; }
    // Fixed model sizes that the engine reads; no model is loaded.
    std::optional<int64_t> logitsSize() const override { return 51865; }
    std::optional<int64_t> kvCacheEmbedDim() const override { return 2; }
    std::optional<int64_t> kvCacheMaxSequenceLength() const override { return 224; }
    std::optional<int64_t> windowSize() const override { return 1500; }
    std::optional<int64_t> embedSize() const override { return 2; }
    std::optional<TextDecoderMLMultiArrayOutputType> computeLogits(const TextDecoderMLMultiArrayInputType &,
                                                                   std::stop_token) override {
        // Always empty, so only decodeWindow below produces results.
        return std::nullopt;
    }

    DecodingResult decodeWindow(const MLMultiArray &, DecodingInputs &inputs, const TokenSampling &sampler,
                                const DecodingOptions &options, const DecodingProgressCallback &callback,
                                std::stop_token) override {
        // Temperature is recorded only for a GreedyTokenSampler; any other sampler is recorded as
        // -1.
        const auto *greedy = dynamic_cast<const GreedyTokenSampler *>(&sampler);
        // Recorded before the write below, so paddingMaskAtFive shows what the caller left at
        // index 5.
        calls.push_back({inputs.initialPrompt, greedy ? float16::toFloat(greedy->temperature) : -1, options.language,
                         inputs.decoderKeyPaddingMask.value(5)});
        // A decoded window leaves its positions visible; the task must hide them again.
        inputs.decoderKeyPaddingMask.setValue(5, 0);
        // Sends one "partial" progress per window before the script runs.
        if (callback) {
            TranscriptionProgress progress;
            progress.text = "partial";
            callback(progress);
        }
        return script(int(calls.size()) - 1, inputs, options);
    }

    DecodingResult detectLanguage(const MLMultiArray &, DecodingInputs &, const TokenSampling &, const DecodingOptions &,
                                  float, std::stop_token) override {
        ++detections;
        // Counted first, so failed detections also show in detections.
        if (detectionFails) throw std::runtime_error("no language");
        DecodingResult result;
        result.language = detected.value_or("en");
        return result;
    }

private:
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    bool multilingual_ = false;
};

/// A window result with these tokens, one log-probability each.
inline DecodingResult windowResult(std::vector<int64_t> tokens, std::optional<DecodingFallback> fallback = std::nullopt,
                                   std::string language = "en") {
    // A fake decoded window: each token gets one log-probability of -0.1, the average is -0.1, the
    // loop count equals the token count and the first-token time is 100.
    DecodingResult result;
    result.tokens = tokens;
    // Each entry pairs the token with -0.1.
    for (auto t : tokens) result.tokenLogProbs.push_back({{t, -0.1f}});
    result.avgLogProb = -0.1f;
    result.language = language;
    result.fallback = std::move(fallback);
    TranscriptionTimings timings;
    timings.totalDecodingLoops = double(tokens.size());
    timings.firstTokenTime = 100.0;
    result.timings = timings;
    return result;
}

/// A seeker that answers scripted seeks (and no segments when asked) before falling back to the real one.
class ScriptedSeeker : public SegmentSeeker {
public:
    // Consumed front first, one answer per segmentWindow call.
    std::deque<std::pair<int64_t, bool>> answers; // (seek relative to the window, has segments)
    std::pair<int64_t, std::optional<std::vector<TranscriptionSegment>>>
    segmentWindow(const DecodingResult &result, const DecodingOptions &options, int64_t allSegmentsCount, int64_t seek,
                  int64_t segmentSize, int64_t sampleRate, int64_t timeToken, int64_t specialToken,
                  const WhisperTokenizer &tokenizer) const override {
        // The real seeker always runs first, so its segments are at hand when an answer keeps
        // them.
        auto real = SegmentSeeker::segmentWindow(result, options, allSegmentsCount, seek, segmentSize, sampleRate,
                                                 timeToken, specialToken, tokenizer);
        auto &self = const_cast<ScriptedSeeker &>(*this);
        // Once the queue is empty, the real result passes through unchanged.
        if (self.answers.empty()) return real;
        const auto [relative, hasSegments] = self.answers.front();
        self.answers.pop_front();
        // The seek is relative to this window: seek 3000 with relative 1000 returns 4000. An
        // answer without segments returns empty even when the real seeker found some.
        return {seek + relative, hasSegments ? real.second : std::nullopt};
    }
};

} // namespace murmelo::testing
