#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Engine/WhisperError.h"
#include "platform/ml/PredictionThreads.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace murmelo {

namespace {

Outcome<Murmelo::Results> failure(const std::string &message) {
    return std::make_exception_ptr(WhisperError::transcriptionFailed(message));
}

} // namespace

void Murmelo::runInBatches(size_t count, int64_t workerCount, const std::function<void(size_t index)> &job) {
    using platform::ml::PredictionThreads;
    const size_t share = size_t(PredictionThreads::forThisThread());
    const size_t batchSize =
        std::max<size_t>(1, workerCount > 0 ? std::min(size_t(workerCount), count) : std::min(share, count));
    const int childShare = int(std::max<size_t>(1, share / batchSize));
    for (size_t begin = 0; begin < count; begin += batchSize) {
        const size_t end = std::min(begin + batchSize, count);
        std::vector<std::jthread> children;
        children.reserve(end - begin);
        for (size_t index = begin; index < end; ++index) {
            try {
                children.emplace_back([&job, index, childShare] {
                    PredictionThreads::limitThisThread(childShare);
                    job(index);
                });
            } catch (const std::system_error &) {
                job(index); // no thread to be had: this input runs on the calling thread instead
            }
        }
    } // each batch's threads are joined before the next batch starts
}

std::shared_ptr<Murmelo> Murmelo::heldForCall() {
    if (auto owned = weak_from_this().lock()) return owned;
    return std::shared_ptr<Murmelo>(std::shared_ptr<Murmelo>(), this);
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

    // The largest worker count decides; a count of 0 or below (also an absent options value) means
    // one array per core, so a negative count can never leave the inputs without an answer.
    int64_t workerCount = 0;
    for (const auto &options : decodeOptionsArray) {
        if (options) workerCount = std::max(workerCount, options->concurrentWorkerCount);
    }

    // Held for the whole batch: whoever lets the engine go meanwhile (a callback, another thread)
    // cannot free it under the arrays still running. An on-demand load that fails is tried once for
    // the whole batch.
    const auto engine = heldForCall();
    const LoadFailureScope loadScope(*engine);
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
        SegmentDiscoveryCallback segmentCallback = engine->segmentDiscoveryCallback;
        if (segmentCallback && seekOffsets) segmentCallback = shiftedSegmentCallback(std::move(segmentCallback), (*seekOffsets)[index]);
        try {
            outcomes[index] = engine->transcribe(audioArrays[index], decodeOptionsArray[index], progressCallback,
                                                 segmentCallback, stop);
        } catch (...) {
            outcomes[index] = std::current_exception();
        }
    });
    return outcomes;
}

} // namespace murmelo
