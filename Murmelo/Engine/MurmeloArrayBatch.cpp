#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Engine/WhisperError.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace murmelo {

namespace {

Outcome<Murmelo::Results> failure(const std::string &message) {
    return std::make_exception_ptr(WhisperError::transcriptionFailed(message));
}

// One input of a batch. The engine is reached through a weak reference, so a batch never keeps an
// engine alive that everyone else has let go of.
Outcome<Murmelo::Results> transcribeOne(const std::weak_ptr<Murmelo> &weakEngine, const std::vector<float> &audioArray,
                                        const std::optional<DecodingOptions> &options, const DecodingProgressCallback &callback,
                                        const Murmelo::SegmentDiscoveryCallback &segmentCallback, std::stop_token stop) {
    const auto engine = weakEngine.lock();
    if (!engine) return failure("Murmelo instance was deallocated");
    try {
        return engine->transcribe(audioArray, options, callback, segmentCallback, std::move(stop));
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

void Murmelo::runInBatches(size_t count, int64_t workerCount, const std::function<void(size_t index)> &job) {
    const size_t batchSize = workerCount > 0 ? std::min(size_t(workerCount), count) : count;
    for (size_t begin = 0; begin < count; begin += batchSize) {
        const size_t end = std::min(begin + batchSize, count);
        std::vector<std::jthread> children;
        children.reserve(end - begin);
        for (size_t index = begin; index < end; ++index) {
            try {
                children.emplace_back([&job, index] { job(index); });
            } catch (const std::system_error &) {
                job(index); // no thread to be had: this input runs on the calling thread instead
            }
        }
    } // each batch's threads are joined before the next batch starts
}

std::vector<std::optional<Murmelo::Results>> Murmelo::transcribe(const std::vector<std::vector<float>> &audioArrays,
                                                                 const std::optional<DecodingOptions> &decodeOptions,
                                                                 const DecodingProgressCallback &callback, std::stop_token stop) {
    return optionalSuccesses(transcribeWithResults(audioArrays, decodeOptions, callback, std::move(stop)));
}

std::vector<Outcome<Murmelo::Results>> Murmelo::transcribeWithResults(const std::vector<std::vector<float>> &audioArrays,
                                                                      const std::optional<DecodingOptions> &decodeOptions,
                                                                      const DecodingProgressCallback &callback, std::stop_token stop) {
    const std::vector<std::optional<DecodingOptions>> optionsList(audioArrays.size(), decodeOptions);
    return transcribeWithOptions(audioArrays, optionsList, std::nullopt, callback, std::move(stop));
}

std::vector<Outcome<Murmelo::Results>> Murmelo::transcribeWithOptions(const std::vector<std::vector<float>> &audioArrays,
                                                                      const std::vector<std::optional<DecodingOptions>> &decodeOptionsArray,
                                                                      const std::optional<std::vector<int64_t>> &seekOffsets,
                                                                      const DecodingProgressCallback &callback, std::stop_token stop) {
    if (audioArrays.size() != decodeOptionsArray.size()) {
        return {failure("The number of audio arrays and decoding options must be balanced.")};
    }
    if (seekOffsets && seekOffsets->size() != audioArrays.size()) {
        return {failure("The number of audio arrays and seek offset indexes must be balanced.")};
    }

    // The largest worker count decides; a count of 0 or below (also an absent options value) puts
    // every array into one batch, so a negative count can never leave the inputs without an answer.
    int64_t workerCount = 0;
    for (const auto &options : decodeOptionsArray) {
        if (options) workerCount = std::max(workerCount, options->concurrentWorkerCount);
    }

    // Nothing below touches `this`: once the engine is released by everyone else, the batch goes on
    // with what it copied and the remaining inputs fail on their own.
    const std::weak_ptr<Murmelo> weakEngine = weak_from_this();
    std::vector<Outcome<Results>> outcomes(audioArrays.size());
    runInBatches(audioArrays.size(), workerCount, [&](size_t index) {
        // Reports may come from the child threads; every wrapper holds copies of what it calls, so
        // nothing it uses can be gone when it runs.
        DecodingProgressCallback progressCallback;
        if (callback) {
            progressCallback = [report = callback, windowId = int64_t(index)](const TranscriptionProgress &progress) {
                TranscriptionProgress numbered = progress;
                numbered.windowId = windowId;
                return report(numbered);
            };
        }
        SegmentDiscoveryCallback segmentCallback;
        if (const auto engine = weakEngine.lock()) segmentCallback = engine->segmentDiscoveryCallback;
        if (segmentCallback && seekOffsets) segmentCallback = shiftedSegmentCallback(std::move(segmentCallback), (*seekOffsets)[index]);
        outcomes[index] = transcribeOne(weakEngine, audioArrays[index], decodeOptionsArray[index], progressCallback, segmentCallback, stop);
    });
    return outcomes;
}

} // namespace murmelo
