/*
 * Runs the decoder model one token at a time over a window of encoder output, and separately
 * predicts a language from a single start-of-transcript step. decodeWindow feeds the prompt
 * tokens, calls computeLogits and through it predictLogits, filters the float16 logits in place,
 * samples the next token, writes each step's cache updates into the caller's DecodingInputs, and
 * builds a DecodingResult from start of transcript to end token. Progress reports go to a
 * ProgressDelivery worker thread, and the callback's answer can set the window's early-stop flag,
 * which the loop reads after each step. Model, tokenizer and filters sit in Protected holders, and
 * decoding throws when no tokenizer is set.
 */
#include "Murmelo/Decoding/TextDecoder.h"

#include "Murmelo/Decoding/AbsoluteTime.h"
#include "Murmelo/Decoding/GreedyTokenSampler.h"
#include "Murmelo/Decoding/LanguageConstants.h"
#include "Murmelo/Decoding/SuppressBlankFilter.h"
#include "Murmelo/Decoding/SuppressTokensFilter.h"
#include "Murmelo/Decoding/TextUtilities.h"
#include "Murmelo/Decoding/TimestampRulesFilter.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Models/TextDecoderInput.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/FloatExtensions.h"
#include "VentrixCore/Core/Logging.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <limits>
#include <thread>

namespace murmelo {

using platform::ml::MLMultiArray;
using ventrix::Logging;

namespace {

// Steps and tokens of one window stay below the decoder's 224-position context.
constexpr int64_t kMaxWindowSteps = 223;
constexpr int64_t kMaxWindowTokens = 223;

// Read once per window in decodeWindow, so that when debug logging is off no per-token log strings
// are built.
bool debugEnabled() { return Logging::shouldLog(Logging::LogLevel::debug); }

// UTC wall-clock text, used only for the first-token debug line. gmtime_r writes into the local tm
// rather than a shared static buffer, so concurrent windows do not overwrite each other's result.
std::string currentDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

// Reads the vocabulary row as raw float16 bits: the count is the third dimension and the step is
// that dimension's stride, starting at the array's first element. For shape [1, 1, V] the view
// covers V entries. Any other data type, or fewer than three dimensions, throws
// decodingLogitsFailed.
LogitsView logitsView(const MLMultiArray &logits) {
    if (logits.dataType() != platform::ml::MLMultiArrayDataType::float16 || logits.shape().size() < 3) {
        throw WhisperError::decodingLogitsFailed("Unable to decode logits");
    }
    return {logits.data<uint16_t>(), logits.shape()[2], logits.strides()[2]};
}

/// The rows of a matrix from `firstRow` on, sharing its elements (and keeping them alive).
MLMultiArray rowsFrom(const MLMultiArray &matrix, int64_t firstRow) {
    // The whole matrix comes back unchanged when firstRow is zero or negative, the matrix is not
    // 2-D, or firstRow is at or past the last row. With 10 rows and firstRow 3, the shape becomes
    // 7 rows and the start moves 3 * strides[0] 16-bit elements.
    if (firstRow <= 0 || matrix.shape().size() != 2 || firstRow >= matrix.shape()[0]) return matrix;
    auto shape = matrix.shape();
    shape[0] -= firstRow;
    auto *first = matrix.data<uint16_t>() + firstRow * matrix.strides()[0];
    return MLMultiArray(first, std::move(shape), matrix.dataType(), matrix.strides(),
                        std::make_shared<MLMultiArray>(matrix));
}

// Decodes one token and strips the special-token characters, giving the bare language code stored
// in language and languageProbs.
std::string trimmedLanguage(const WhisperTokenizer &tokenizer, int64_t token) {
    const int64_t ids[] = {token};
    return Constants::trimmingSpecialTokenCharacters(tokenizer.decode(ids));
}

// Hands progress reports to the caller's callback on a thread of their own, so that a slow
// callback never holds up decoding. Reports keep their order. Finishing waits for the reports
// already handed over, so that no answer arrives for a window that has completed.
class ProgressDelivery {
public:
    // The callback is held by reference, so it must outlive this object. In decodeWindow both are
    // locals and the delivery is finished before the method returns.
    ProgressDelivery(const DecodingProgressCallback &callback, ventrix::EarlyStopActor &earlyStop, ventrix::UUID window)
        : callback_(callback), earlyStop_(earlyStop), window_(window) {}
    // Finishing here joins the worker even when decodeWindow unwinds through an exception. A
    // std::thread that is still joinable when destroyed calls std::terminate.
    ~ProgressDelivery() { finish(); }

    void post(TranscriptionProgress progress, bool isPromptStep) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({std::move(progress), isPromptStep});
            // The worker starts lazily under the lock on the first report. A window that never
            // posts spawns no thread, and later posts reuse the one worker.
            if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        }
        ready_.notify_one();
    }

    // Sets closed_ and joins the worker. The worker leaves only once the queue is empty, so every
    // report posted before this call reaches the callback. A second call finds the worker no
    // longer joinable and returns.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

private:
    struct Report {
        TranscriptionProgress progress;
        bool isPromptStep;
    };

    void run() {
        for (;;) {
            Report report;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                // wait returns only when closed_ is set or the queue has a report. An empty queue
                // here therefore means the delivery is closed and drained.
                if (queue_.empty()) return;
                report = std::move(queue_.front());
                queue_.pop_front();
            }
            std::optional<bool> answer;
            try {
                // Called outside the lock, so a slow callback never blocks post on the decoding
                // thread.
                answer = callback_(report.progress);
            } catch (...) {
                // A failing callback cannot reach the decoding loop; its answer counts as none.
            }
            // Only an explicit false stops the window; no answer, or true, lets it continue.
            // Reports from prompt steps never stop it.
            if (answer && !*answer && !report.isPromptStep) {
                Logging::debug("Early stopping");
                // Set from the worker thread. The loop checks the flag only at the end of each
                // step, so the stop takes effect one or more steps after the report that asked for
                // it.
                earlyStop_.setShouldStop(true, window_);
            }
        }
    }

    const DecodingProgressCallback &callback_;
    ventrix::EarlyStopActor &earlyStop_;
    ventrix::UUID window_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Report> queue_;
    // Guarded by mutex_ together with queue_. Once set, no new worker wait can block.
    bool closed_ = false;
    std::thread worker_;
};

} // namespace

// The language filter is sized from the model's logits size, so it is dropped with the model and
// rebuilt by the next detectLanguage.
void TextDecoder::unloadModel() {
    setModel(nullptr);
    languageFilter_.set(nullptr);
}

std::shared_ptr<const WhisperTokenizer> TextDecoder::tokenizer() const { return tokenizer_.get(); }
void TextDecoder::setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) { tokenizer_.set(std::move(tokenizer)); }

// Reads one dimension of a named model input from the model description. It gives nothing when no
// model is loaded, the input is absent, or the position is beyond the input's rank. For example,
// windowSize reads position 3 of encoder_output_embeds.
std::optional<int64_t> TextDecoder::inputDimension(const char *feature, size_t position) const {
    const auto loaded = model();
    if (!loaded) return std::nullopt;
    const auto *description = loaded->modelDescription().input(feature);
    if (!description || position >= description->shape.size()) return std::nullopt;
    return description->shape[position];
}

std::optional<int64_t> TextDecoder::outputDimension(const char *feature, size_t position) const {
    const auto loaded = model();
    if (!loaded) return std::nullopt;
    const auto *description = loaded->modelDescription().output(feature);
    if (!description || position >= description->shape.size()) return std::nullopt;
    return description->shape[position];
}

// True exactly when the model declares an alignment_heads_weights output with at least one
// dimension.
bool TextDecoder::supportsWordTimestamps() const { return outputDimension("alignment_heads_weights", 0).has_value(); }
std::optional<int64_t> TextDecoder::logitsSize() const { return outputDimension("logits", 2); }
std::optional<int64_t> TextDecoder::kvCacheEmbedDim() const { return inputDimension("key_cache", 1); }
std::optional<int64_t> TextDecoder::kvCacheMaxSequenceLength() const { return inputDimension("key_cache", 3); }
std::optional<int64_t> TextDecoder::windowSize() const { return inputDimension("encoder_output_embeds", 3); }
std::optional<int64_t> TextDecoder::embedSize() const { return inputDimension("encoder_output_embeds", 1); }

// Cancellation is checked once, before the prediction, and not while the model runs.
std::optional<TextDecoderMLMultiArrayOutputType> TextDecoder::computeLogits(const TextDecoderMLMultiArrayInputType &in,
                                                                            std::stop_token stop) {
    if (!model()) return std::nullopt;
    ventrix::throwIfCancelled(stop);
    return predictLogits(in.inputIds, in.cacheLength, in.keyCache, in.valueCache, in.kvCacheUpdateMask,
                         in.encoderOutputEmbeds, in.decoderKeyPaddingMask);
}

std::optional<TextDecoderMLMultiArrayOutputType>
TextDecoder::predictLogits(const MLMultiArray &inputIds, const MLMultiArray &cacheLength, const MLMultiArray &keyCache,
                           const MLMultiArray &valueCache, const MLMultiArray &kvCacheUpdateMask,
                           const MLMultiArray &encoderOutputEmbeds, const MLMultiArray &decoderKeyPaddingMask) {
    const auto loaded = model();
    if (!loaded) return std::nullopt;
    const TextDecoderInput input(inputIds, cacheLength, keyCache, valueCache, kvCacheUpdateMask, encoderOutputEmbeds,
                                 decoderKeyPaddingMask);
    const auto output = loaded->prediction(input);
    auto logits = output.featureValue("logits");
    auto keys = output.featureValue("key_cache_updates");
    auto values = output.featureValue("value_cache_updates");
    // Logits and both cache updates are required, and missing any of them throws decodingFailed.
    // Alignment weights are optional and pass through as they are.
    if (!logits || !keys || !values) throw WhisperError::decodingFailed("Invalid model output");
    return TextDecoderMLMultiArrayOutputType{
        std::move(logits), DecodingCache{std::move(keys), std::move(values), output.featureValue("alignment_heads_weights")}};
}

std::vector<std::shared_ptr<const LogitsFiltering>>
TextDecoder::makeLogitsFilters(const DecodingOptions &options, int64_t sampleBegin,
                               const WhisperTokenizer &tokenizer) const {
    // Starts from a copy of the decoder's own filter list, so the per-window filters appended
    // below never change the shared list.
    auto filters = logitsFilters();
    const auto &special = tokenizer.specialTokens();
    if (options.suppressBlank) filters.push_back(std::make_shared<SuppressBlankFilter>(special, sampleBegin));
    if (!options.suppressTokens.empty()) {
        std::vector<int64_t> ids;
        for (int64_t id : options.suppressTokens) {
            // Ids at or above specialTokenBegin are dropped. The filter is still added when every
            // id is dropped, in which case its list is empty.
            if (id < special.specialTokenBegin) ids.push_back(id);
        }
        filters.push_back(std::make_shared<SuppressTokensFilter>(std::move(ids)));
    }
    if (!options.withoutTimestamps) {
        std::optional<int64_t> maxInitialIndex;
        if (options.maxInitialTimestamp) {
            // Converts seconds to a timestamp index at 0.02 s per index: 1.0 s gives about 50, and
            // the int64_t conversion truncates toward zero. A non-finite or out-of-range value
            // leaves no limit.
            const float index = *options.maxInitialTimestamp / 0.02f;
            if (std::isfinite(index) && std::fabs(index) < 9.0e18f) maxInitialIndex = int64_t(index);
        }
        filters.push_back(
            std::make_shared<TimestampRulesFilter>(special, sampleBegin, maxInitialIndex, isModelMultilingual()));
    }
    return filters;
}

DecodingResult TextDecoder::decodeWindow(const MLMultiArray &encoderOutput, DecodingInputs &inputs,
                                         const TokenSampling &sampler, const DecodingOptions &options,
                                         const DecodingProgressCallback &callback, std::stop_token stop) {
    const auto tokenizerHandle = tokenizer();
    if (!tokenizerHandle) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    const WhisperTokenizer &tokenizer = *tokenizerHandle;
    const auto &special = tokenizer.specialTokens();
    const std::vector<int64_t> prompt = inputs.initialPrompt;
    // The prompt's last token seeds nextToken, so at least one token is required.
    if (prompt.empty()) throw WhisperError::prepareDecoderInputsFailed("Initial prompt must not be empty");
    const int64_t promptLength = int64_t(prompt.size());

    std::vector<int64_t> tokens;
    std::vector<float> logProbs;
    tokens.reserve(size_t(kMaxWindowTokens + 2));
    logProbs.reserve(size_t(kMaxWindowTokens + 2));
    tokens = prompt;
    logProbs.assign(prompt.size(), 0.0f);
    int64_t nextToken = prompt.back();
    float nextLogProb = 0;
    bool firstTokenTooLow = false;
    // The first-token test judges the first token after the window's header (language, task and
    // initial timestamp). A prompt without a language leaves the header to the model; how sure it
    // is of the language says nothing about whether the window holds speech it can recognise.
    bool firstTokenTested = false;
    bool headerTimestampSeen = false;
    // Walks back from the prompt's end to its latest start-of-transcript. A timestamp or
    // no-timestamps token there means the header already has its timestamp. With [sot, en,
    // transcribe, <|0.00|>] this sets the flag; with [sot, en, transcribe] it stays false, so the
    // model's own first timestamp still counts as header.
    for (auto t = prompt.rbegin(); t != prompt.rend() && *t != special.startOfTranscriptToken; ++t) {
        if (*t >= special.timeTokenBegin || *t == special.noTimestampsToken) headerTimestampSeen = true;
    }
    const auto &languageTokens = tokenizer.allLanguageTokens();
    const auto isHeaderToken = [&](int64_t token) {
        return token == special.transcribeToken || token == special.translateToken || languageTokens.contains(token) ||
               (!headerTimestampSeen && (token >= special.timeTokenBegin || token == special.noTimestampsToken));
    };
    bool alignmentSeen = false;
    // Stays at the maximum double until step 0 completes.
    double firstTokenTime = std::numeric_limits<double>::max();
    double predictions = 0, filtering = 0, sampling = 0, kvCaching = 0, nonPrediction = 0, loop = 0;
    double steps = 0, kvUpdates = 0;

    const auto filters = makeLogitsFilters(options, promptLength, tokenizer);
    // Positions i and i + 1 of the masks and caches are written at step i: a cache shorter than the
    // usual 224 positions shortens the window instead of being written past its end.
    const int64_t cacheLength = std::min(inputs.kvCacheUpdateMask.count(), inputs.decoderKeyPaddingMask.count());
    const int64_t loopCount = promptLength - 1 + options.sampleLength;
    // For example, a prompt of 4 and sampleLength 224 give loopCount 227. That is capped to 223,
    // and to cacheLength - 1 (223 for a 224-position cache). The result is never negative.
    const int64_t maxSteps = std::max<int64_t>(0, std::min({loopCount, kMaxWindowSteps, cacheLength - 1}));
    Logging::debug("Running main loop for a maximum of " + std::to_string(maxSteps) + " iterations");

    // The loop writes through raw int32 pointers into the first element of each array, so both
    // arrays must be int32 with at least one element.
    if (inputs.inputIds.dataType() != platform::ml::MLMultiArrayDataType::int32 || inputs.inputIds.count() < 1 ||
        inputs.cacheLength.dataType() != platform::ml::MLMultiArrayDataType::int32 || inputs.cacheLength.count() < 1) {
        throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");
    }
    int32_t *inputId = inputs.inputIds.data<int32_t>();
    int32_t *cachePosition = inputs.cacheLength.data<int32_t>();

    // A random id keys this window's early-stop flag, so windows sharing earlyStop_ do not stop
    // each other.
    const auto window = ventrix::UUID::random();
    earlyStop_.setShouldStop(false, window);
    // The flag leaves the map on every way out, failures included, so the map never grows.
    struct FlagRemoval {
        ventrix::EarlyStopActor &actor;
        ventrix::UUID id;
        bool done = false;
        ~FlagRemoval() {
            if (!done) actor.removeShouldStop(id);
        }
    } flagRemoval{earlyStop_, window};
    // Declared after flagRemoval, so on an exception it is destroyed first: the worker is joined
    // before the flag is removed, and no late report can set the flag again.
    std::optional<ProgressDelivery> delivery;
    if (callback) delivery.emplace(callback, earlyStop_, window);

    const bool debug = debugEnabled();
    for (int64_t i = 0; i < maxSteps; ++i) {
        const double stepStart = monotonicSeconds();
        // The step that feeds the last prompt token; its output is the first sampled token.
        const bool isFirstTokenStep = i == promptLength - 1;
        if (i < promptLength) {
            const int64_t forced = tokens[size_t(i)];
            // When the last prompt token is a timestamp and the token predicted at the previous
            // step is also a timestamp, the prediction replaces it in tokens and is fed instead.
            // With a one-token prompt both are the same token.
            if (isFirstTokenStep && forced >= special.timeTokenBegin && nextToken >= special.timeTokenBegin) {
                tokens[size_t(i)] = nextToken;
                if (debug) {
                    const int64_t ids[] = {nextToken};
                    Logging::debug("Skipping prompt tokenIndex: " + std::to_string(i) + ", token: " +
                                   std::to_string(nextToken) + ", text: " + tokenizer.decode(ids));
                }
            } else {
                nextToken = forced;
                if (debug) {
                    const int64_t ids[] = {forced};
                    Logging::debug("Forcing prompt tokenIndex: " + std::to_string(i) + ", token: " +
                                   std::to_string(forced) + ", text: " + tokenizer.decode(ids));
                }
            }
        }
        *inputId = int32_t(nextToken);
        *cachePosition = int32_t(i);
        // Dumps the inputs of the first four steps only, and only when debug logging is on.
        if (i <= 3 && debug) dumpDecoderInputs(inputs);

        const double predictionStart = monotonicSeconds();
        const auto output = computeLogits(TextDecoderMLMultiArrayInputType{inputs.inputIds, inputs.cacheLength,
                                                                           inputs.keyCache, inputs.valueCache,
                                                                           inputs.kvCacheUpdateMask, encoderOutput,
                                                                           inputs.decoderKeyPaddingMask},
                                          stop);
        if (!output || !output->logits) throw WhisperError::decodingLogitsFailed("Unable to decode logits");
        const double filteringStart = monotonicSeconds();
        predictions += filteringStart - predictionStart;

        const LogitsView view = logitsView(*output->logits);
        // Each filter edits the logits in place, in the order makeLogitsFilters built them, and
        // sees the token list as it stands before this step's token.
        for (const auto &filter : filters) filter->filterLogits(view, tokens);
        const double samplingStart = monotonicSeconds();
        filtering += samplingStart - filteringStart;

        const SampledToken chosen = sampler.sampleNext(view);
        nextToken = chosen.token;
        nextLogProb = chosen.logProb;
        if (debug) {
            const int64_t ids[] = {nextToken};
            Logging::debug("Predicted next tokenIndex: " + std::to_string(i + 1) + ", token: " +
                           std::to_string(nextToken) + ", text: " + tokenizer.decode(ids));
        }
        const double samplingEnd = monotonicSeconds();
        sampling += samplingEnd - samplingStart;

        // Shared by the three exits below, so the timings also count the step that ends the loop.
        auto countStep = [&] {
            const double now = monotonicSeconds();
            nonPrediction += now - filteringStart;
            loop += now - stepStart;
            steps += 1;
        };
        // Starts at the first sampled step. Header tokens are skipped; once a header timestamp is
        // seen, later timestamps no longer count as header. The first non-header token is tested
        // once; a log-probability below the threshold ends the window with firstTokenTooLow, which
        // feeds the fallback decision.
        if (!firstTokenTested && i >= promptLength - 1) {
            if (isHeaderToken(nextToken)) {
                if (nextToken >= special.timeTokenBegin || nextToken == special.noTimestampsToken)
                    headerTimestampSeen = true;
            } else {
                firstTokenTested = true;
                if (options.firstTokenLogProbThreshold && nextLogProb < *options.firstTokenLogProbThreshold) {
                    firstTokenTooLow = true;
                    countStep();
                    break;
                }
            }
        }
        // Ends on a completed sample past the prompt, or when the list reaches 223 tokens. The
        // token sampled at this step is not appended by the loop.
        if ((chosen.completed && i >= promptLength - 1) || int64_t(tokens.size()) >= kMaxWindowTokens) {
            countStep();
            break;
        }
        // Predictions made during prompt steps are dropped, because tokens already holds the
        // prompt.
        if (i >= promptLength - 1) {
            tokens.push_back(nextToken);
            logProbs.push_back(nextLogProb);
        }

        const auto &cache = output->cache;
        if (!cache || !cache->keyCache || !cache->valueCache) throw WhisperError::decodingFailed("Invalid model output");
        const double kvStart = monotonicSeconds();
        // Writes this step's key and value updates into the window's caches at position i.
        updateKVCache(inputs.keyCache, *cache->keyCache, inputs.valueCache, *cache->valueCache, i);
        // Unmasks padding position i + 1 so the next step attends to it, and moves the update
        // mask's 1 from i to i + 1. At i = 0 the mask entries at 0 and 1 become 0 and 1.
        inputs.decoderKeyPaddingMask.data<uint16_t>()[(i + 1) * inputs.decoderKeyPaddingMask.strides().back()] = 0;
        int32_t *updateMask = inputs.kvCacheUpdateMask.data<int32_t>();
        const int64_t maskStride = inputs.kvCacheUpdateMask.strides().back();
        updateMask[i * maskStride] = 0;
        updateMask[(i + 1) * maskStride] = 1;
        if (cache->alignmentWeights) {
            updateAlignmentWeights(inputs.alignmentWeights, *cache->alignmentWeights, i);
            alignmentSeen = true;
        }
        kvCaching += monotonicSeconds() - kvStart;
        kvUpdates += 1;

        // Timings here are cumulative, and the text and scores cover the whole list, prompt
        // included. Prompt entries log 0, so a prompt of 4 plus one token at -0.5 averages -0.1.
        if (delivery) {
            TranscriptionProgress progress;
            progress.timings.decodingPredictions = predictions;
            progress.timings.decodingFiltering = filtering;
            progress.timings.decodingSampling = sampling;
            progress.timings.decodingKvCaching = kvCaching;
            progress.timings.totalKVUpdateRuns = kvUpdates;
            progress.timings.decodingLoop = loop;
            progress.timings.decodingNonPrediction = nonPrediction;
            progress.timings.totalDecodingLoops = steps;
            progress.timings.firstTokenTime = firstTokenTime;
            if (options.skipSpecialTokens) {
                std::vector<int64_t> textTokens;
                for (int64_t t : tokens) {
                    if (t < special.specialTokenBegin) textTokens.push_back(t);
                }
                progress.text = tokenizer.decode(textTokens);
            } else {
                progress.text = tokenizer.decode(tokens);
            }
            float sum = 0;
            for (float value : logProbs) sum += value;
            progress.avgLogprob = sum / float(logProbs.size());
            progress.compressionRatio = TextUtilities::compressionRatio(tokens);
            progress.tokens = tokens;
            // Reports from steps before the last prompt token are marked as prompt steps, so their
            // answers cannot stop the window.
            delivery->post(std::move(progress), i < promptLength - 1);
        }

        countStep();
        if (i == 0) {
            if (debug) Logging::debug("Found first token at: " + currentDateText());
            // Absolute time at the end of step 0, reported in later progress reports and in the
            // result.
            firstTokenTime = absoluteTime();
        }
        // Checked after this step's report is posted, so the flag reflects answers to earlier
        // reports.
        if (earlyStop_.shouldStop(window)) break;
    }

    // Draining before removal ensures no callback answer sets the flag after it leaves the map.
    // Setting done makes FlagRemoval skip a second removal.
    if (delivery) delivery->finish();
    flagRemoval.done = true;
    if (!earlyStop_.removeShouldStop(window)) {
        Logging::error("Early stop flag not found for window: " + window.uuidString());
    }

    DecodingResult result;
    const auto finalized = sampler.finalize(tokens, logProbs);
    const auto &all = finalized.tokens;
    size_t sliceStart = 0;
    // The result starts at the first start-of-transcript, or at index 0 when there is none.
    for (size_t k = 0; k < all.size(); ++k) {
        if (all[k] == special.startOfTranscriptToken) {
            sliceStart = k;
            break;
        }
    }
    // Inclusive end: the first end token from sliceStart on, otherwise the last index. With
    // [context..., sot, en, transcribe, a, b, eot], the slice runs from sot through eot.
    size_t sliceEnd = all.empty() ? 0 : all.size() - 1;
    for (size_t k = sliceStart; k < all.size(); ++k) {
        if (all[k] == special.endToken) {
            sliceEnd = k;
            break;
        }
    }
    // Row r of the alignment weights belongs to the token at position r of the whole list. The
    // result starts at the start of transcript, after any earlier-text context, so its token q has
    // its row at q + sliceStart: the result carries the weights from that row on.
    std::optional<MLMultiArray> alignment;
    if (alignmentSeen) alignment = rowsFrom(inputs.alignmentWeights, int64_t(sliceStart));
    result.cache = DecodingCache{inputs.keyCache, inputs.valueCache, std::move(alignment)};
    float logProbSum = 0;
    std::vector<int64_t> textTokens;
    for (size_t k = sliceStart; k <= sliceEnd && k < all.size(); ++k) {
        // A missing log-probability counts as 0 in both the token entry and the average.
        const float logProb = k < finalized.logProbs.size() ? finalized.logProbs[k] : 0.0f;
        result.tokens.push_back(all[k]);
        result.tokenLogProbs.push_back({{all[k], logProb}});
        logProbSum += logProb;
        if (all[k] < special.specialTokenBegin) textTokens.push_back(all[k]);
    }
    result.avgLogProb = result.tokens.empty() ? 0.0f : logProbSum / float(result.tokens.size());
    // Unlike the progress reports, the compression ratio here covers text tokens only, so special
    // tokens do not affect the fallback.
    result.compressionRatio = TextUtilities::compressionRatio(textTokens);
    // A greedy sampler's float16 temperature is rounded to 3 places; any other sampler reports the
    // option's temperature.
    if (const auto *greedy = dynamic_cast<const GreedyTokenSampler *>(&sampler)) {
        result.temperature = ventrix::roundedToPlaces(float16::toFloat(greedy->temperature), 3);
    } else {
        result.temperature = options.temperature;
    }
    // A language given in the options is used with log-probability 0. Otherwise the first language
    // token in the result supplies the code and its log-probability, and "en" with 0 is the
    // default.
    if (options.language) {
        result.language = *options.language;
        result.languageProbs = {{*options.language, 0.0f}};
    } else {
        result.language = "en";
        result.languageProbs = {{"en", 0.0f}};
        for (size_t k = 0; k < result.tokens.size(); ++k) {
            if (languageTokens.contains(result.tokens[k])) {
                result.language = trimmedLanguage(tokenizer, result.tokens[k]);
                const auto &entry = result.tokenLogProbs[k];
                const auto found = entry.find(result.tokens[k]);
                result.languageProbs = {{result.language, found != entry.end() ? found->second : 0.0f}};
                break;
            }
        }
    }
    result.text = tokenizer.decode(result.tokens);
    Logging::debug("Completed window: " + result.text);
    // Always 0 here, so the no-speech part of the fallback decision never triggers from this
    // value.
    result.noSpeechProb = 0.0f;
    result.fallback = DecodingFallback::decide(options, firstTokenTooLow, result.noSpeechProb, result.compressionRatio,
                                               result.avgLogProb);
    TranscriptionTimings timings;
    timings.firstTokenTime = firstTokenTime;
    timings.decodingLoop = loop;
    timings.decodingPredictions = predictions;
    timings.decodingFiltering = filtering;
    timings.decodingSampling = sampling;
    timings.decodingKvCaching = kvCaching;
    timings.decodingNonPrediction = nonPrediction;
    timings.totalDecodingLoops = steps;
    timings.totalKVUpdateRuns = kvUpdates;
    result.timings = timings;
    return result;
}

// One step that feeds start of transcript at position 0. The options and temperature parameters
// are unused.
DecodingResult TextDecoder::detectLanguage(const MLMultiArray &encoderOutput, DecodingInputs &inputs,
                                           const TokenSampling &sampler, const DecodingOptions &, float,
                                           std::stop_token stop) {
    const auto tokenizerHandle = tokenizer();
    if (!tokenizerHandle) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    const auto &tokenizer = *tokenizerHandle;
    const auto vocabulary = logitsSize();
    if (!vocabulary) throw WhisperError::modelsUnavailable("Failed to read logits size from model");
    const auto &special = tokenizer.specialTokens();
    const std::vector<int64_t> prompt = {special.startOfTranscriptToken};
    // The filter is built lazily from the model's logits size and cached. Two concurrent first
    // calls may each build one, and the later set replaces the earlier.
    auto filter = languageFilter_.get();
    if (!filter) {
        filter = std::make_shared<LanguageLogitsFilter>(tokenizer.allLanguageTokens(), *vocabulary, 0);
        languageFilter_.set(filter);
    }
    if (inputs.inputIds.count() < 1 || inputs.cacheLength.count() < 1) {
        throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");
    }
    inputs.inputIds.setValue(0, double(special.startOfTranscriptToken));
    inputs.cacheLength.setValue(0, 0);
    const double start = monotonicSeconds();
    Logging::debug("Detecting language...");
    const auto output = computeLogits(TextDecoderMLMultiArrayInputType{inputs.inputIds, inputs.cacheLength,
                                                                       inputs.keyCache, inputs.valueCache,
                                                                       inputs.kvCacheUpdateMask, encoderOutput,
                                                                       inputs.decoderKeyPaddingMask},
                                      stop);
    if (!output || !output->logits) {
        Logging::error("Unable to decode logits");
        throw WhisperError::decodingLogitsFailed("Unable to decode logits from the model output");
    }
    const double predictionsTime = monotonicSeconds() - start;
    const LogitsView view = logitsView(*output->logits);
    filter->filterLogits(view, prompt);
    const double samplingStart = monotonicSeconds();
    // The sampler extends the one-token prompt with a zero log-probability, so sampled.tokens
    // starts with start of transcript.
    const auto sampled = sampler.update(prompt, view, std::vector<float>{0.0f});
    const double samplingTime = monotonicSeconds() - samplingStart;

    DecodingResult result;
    const auto &languageTokens = tokenizer.allLanguageTokens();
    // Each language token in the sampled sequence records its log-probability under its code.
    for (size_t k = 0; k < sampled.tokens.size(); ++k) {
        if (languageTokens.contains(sampled.tokens[k]) && k < sampled.logProbs.size()) {
            result.languageProbs[trimmedLanguage(tokenizer, sampled.tokens[k])] = sampled.logProbs[k];
        }
    }
    // The language comes from the last sampled token, or the default code when nothing is sampled.
    // A code missing from languageCodes falls back to "en".
    std::string code = sampled.tokens.empty() ? std::string(Constants::defaultLanguageCode)
                                              : trimmedLanguage(tokenizer, sampled.tokens.back());
    if (Constants::languageCodes().contains(code)) {
        Logging::debug("Detected language: " + code);
    } else {
        Logging::error("Detected language " + code + " is not supported, defaulting to en");
        code = "en";
    }
    result.language = code;
    // Only the prediction and sampling times are set; the other timings keep their defaults.
    TranscriptionTimings timings;
    timings.decodingPredictions = predictionsTime;
    timings.decodingSampling = samplingTime;
    result.timings = timings;
    return result;
}

} // namespace murmelo
