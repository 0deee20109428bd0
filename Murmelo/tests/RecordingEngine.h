#pragma once

#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Models/FeatureExtracting.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace murmelo::testing {

/// An engine whose array transcriptions are replaced: it records every call and answers with made
/// results, so the file roads above them can be checked without models.
class RecordingEngine : public Murmelo {
public:
    using Murmelo::Murmelo;
    using Murmelo::transcribe;
    using Murmelo::transcribeWithResults;

    struct ArrayCall {
        size_t sampleCount = 0;
        int64_t offset = 0;
        std::optional<DecodingOptions> options;
        bool hadSegmentCallback = false;
        std::thread::id thread;
    };

    /// Answers one array transcription; by default one result with a segment from 0.5 s to 1.5 s
    /// (with one word) at seek 0 and no seek time.
    std::function<Results(const std::vector<float> &samples, int64_t offset, const DecodingProgressCallback &callback)> onArray;
    /// Answers the array batch; by default one made result per array.
    std::function<std::vector<Outcome<Results>>(const std::vector<std::vector<float>> &arrays)> onArrayBatch;

    static std::shared_ptr<TranscriptionResult> madeResult(std::string text, std::optional<float> seekTime = std::nullopt) {
        TranscriptionSegment segment;
        segment.start = 0.5f;
        segment.end = 1.5f;
        segment.text = text;
        segment.words = std::vector<WordTiming>{WordTiming{text, {1}, 0.5f, 1.5f, 1.0f}};
        return std::make_shared<TranscriptionResult>(std::move(text), std::vector<TranscriptionSegment>{segment}, "en",
                                                     TranscriptionTimings(), seekTime);
    }

    std::vector<ArrayCall> arrayCalls() const {
        std::lock_guard guard(lock_);
        return arrayCalls_;
    }
    std::vector<std::vector<size_t>> batchCalls() const {
        std::lock_guard guard(lock_);
        return batchCalls_;
    }

    Results transcribe(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &decodeOptions,
                       const DecodingProgressCallback &callback, const SegmentDiscoveryCallback &segmentCallback,
                       std::stop_token stop) override {
        return transcribe(audioArray, int64_t(0), decodeOptions, callback, segmentCallback, stop);
    }

    Results transcribe(const std::vector<float> &audioArray, int64_t audioArrayOffset, const std::optional<DecodingOptions> &decodeOptions,
                       const DecodingProgressCallback &callback, const SegmentDiscoveryCallback &segmentCallback,
                       std::stop_token) override {
        {
            std::lock_guard guard(lock_);
            arrayCalls_.push_back({audioArray.size(), audioArrayOffset, decodeOptions, bool(segmentCallback), std::this_thread::get_id()});
        }
        if (onArray) return onArray(audioArray, audioArrayOffset, callback);
        return {madeResult("chunk")};
    }

    std::vector<Outcome<Results>> transcribeWithResults(const std::vector<std::vector<float>> &audioArrays,
                                                        const std::optional<DecodingOptions> &, const DecodingProgressCallback &,
                                                        std::stop_token) override {
        std::vector<size_t> sizes;
        for (const auto &array : audioArrays) sizes.push_back(array.size());
        {
            std::lock_guard guard(lock_);
            batchCalls_.push_back(sizes);
        }
        if (onArrayBatch) return onArrayBatch(audioArrays);
        std::vector<Outcome<Results>> outcomes;
        for (const auto &array : audioArrays) outcomes.emplace_back(Results{madeResult(std::to_string(array.size()))});
        return outcomes;
    }

private:
    mutable std::mutex lock_;
    std::vector<ArrayCall> arrayCalls_;
    std::vector<std::vector<size_t>> batchCalls_;
};

/// A mel stage that only states its window length, so that incremental loads cut short chunks.
class WindowOnlyFeatureExtractor : public FeatureExtracting {
public:
    explicit WindowOnlyFeatureExtractor(std::optional<int64_t> window) : window_(window) {}
    std::optional<int64_t> melCount() const override { return 80; }
    std::optional<int64_t> windowSamples() const override { return window_; }
    std::optional<FeatureExtractorOutputType> logMelSpectrogram(const AudioProcessorOutputType &, std::stop_token) override {
        return std::nullopt;
    }

private:
    std::optional<int64_t> window_;
};

/// Collects the engine's transcription states (they are reported on the calling thread).
struct StateRecorder {
    std::vector<TranscriptionState> states;
    void attach(Murmelo &engine) {
        engine.transcriptionStateCallback = [this](TranscriptionState state) { states.push_back(state); };
    }
};

} // namespace murmelo::testing
