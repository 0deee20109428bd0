#pragma once

#include "Murmelo/Decoding/DecodingInputs.h"
#include "Murmelo/Decoding/DecodingResult.h"
#include "Murmelo/Decoding/LogitsFiltering.h"
#include "Murmelo/Decoding/TextDecoderIO.h"
#include "Murmelo/Decoding/TokenSampling.h"
#include "Murmelo/Decoding/TranscriptionProgress.h"
#include "Murmelo/Decoding/WhisperTokenizer.h"
#include "Murmelo/Options/DecodingOptions.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace murmelo {

/// Told after every decoding step; answering false asks the window to stop early.
using DecodingProgressCallback = std::function<std::optional<bool>(const TranscriptionProgress &)>;

/// The text-decoder stage: the decoder model's shapes, one forward step, the per-run decoder state,
/// the window prompt, the window decode loop and language detection. An engine configuration may
/// put its own implementation in place of TextDecoder. Blocking calls run on the caller's thread and
/// stop with ventrix::CancellationError when `stop` is requested.
class TextDecoding {
public:
    virtual ~TextDecoding() = default;

    virtual std::shared_ptr<const WhisperTokenizer> tokenizer() const = 0;
    virtual void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) = 0;
    virtual bool isModelMultilingual() const = 0;
    virtual void setIsModelMultilingual(bool multilingual) = 0;
    virtual std::vector<std::shared_ptr<const LogitsFiltering>> logitsFilters() const = 0;
    virtual void setLogitsFilters(std::vector<std::shared_ptr<const LogitsFiltering>> filters) = 0;

    virtual bool supportsWordTimestamps() const = 0;
    virtual std::optional<int64_t> logitsSize() const = 0;
    virtual std::optional<int64_t> kvCacheEmbedDim() const = 0;
    virtual std::optional<int64_t> kvCacheMaxSequenceLength() const = 0;
    virtual std::optional<int64_t> windowSize() const = 0;
    virtual std::optional<int64_t> embedSize() const = 0;

    /// One forward step; nothing when no model is loaded.
    virtual std::optional<TextDecoderMLMultiArrayOutputType> computeLogits(const TextDecoderMLMultiArrayInputType &input,
                                                                           std::stop_token stop = {}) = 0;

    /// The run's decoder state, sized from the model: caches [1, E, 1, S], alignment rows [S, W],
    /// masks [1, S] with position 0 visible. Throws WhisperError (prepareDecoderInputsFailed).
    virtual std::shared_ptr<DecodingInputs> makeDecoderInputs(std::vector<int64_t> prompt);

    /// Writes the window's prompt (start of transcript, language, task, timestamp switch, earlier
    /// text, prefix) into the inputs and returns them. Throws WhisperError (tokenizerUnavailable).
    virtual std::shared_ptr<DecodingInputs> prefillCache(std::shared_ptr<DecodingInputs> inputs,
                                                         const std::optional<DecodingOptions> &options);

    /// Decodes one window from the prompt in `inputs`.
    virtual DecodingResult decodeWindow(const platform::ml::MLMultiArray &encoderOutput, DecodingInputs &inputs,
                                        const TokenSampling &sampler, const DecodingOptions &options,
                                        const DecodingProgressCallback &callback, std::stop_token stop = {}) = 0;

    /// The spoken language of the window from one decoder step restricted to language tokens.
    virtual DecodingResult detectLanguage(const platform::ml::MLMultiArray &encoderOutput, DecodingInputs &inputs,
                                          const TokenSampling &sampler, const DecodingOptions &options,
                                          float temperature, std::stop_token stop = {}) = 0;

    /// Copies one step's key and value updates ([1, E, 1, n] halves) into the caches at position
    /// `index`. Throws WhisperError (decodingFailed, "Invalid model output") when shapes or element
    /// types do not fit, rather than writing outside the caches.
    static void updateKVCache(const platform::ml::MLMultiArray &keyCache, const platform::ml::MLMultiArray &keySlice,
                              const platform::ml::MLMultiArray &valueCache,
                              const platform::ml::MLMultiArray &valueSlice, int64_t index);

    /// Copies one step's alignment weights into row index + 1 of the alignment matrix ([S, W]).
    static void updateAlignmentWeights(const platform::ml::MLMultiArray &alignmentWeights,
                                       const platform::ml::MLMultiArray &slice, int64_t index);

    /// The debug dump of the first four positions of the decoder state.
    static void dumpDecoderInputs(const DecodingInputs &inputs);
};

} // namespace murmelo
