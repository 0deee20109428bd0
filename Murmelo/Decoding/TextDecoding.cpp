/*
 * Builds and keeps up the decoder state that one transcription run shares between its steps.
 * makeDecoderInputs sizes the caches, the alignment matrix and the masks from the dimensions the
 * model reports. prefillCache then writes a window's token prompt into that state and marks
 * position 0 in both masks again. During decoding, the static updateKVCache and
 * updateAlignmentWeights copy each step's model outputs into those arrays as raw half-precision
 * bit patterns, after checking their shapes. dumpDecoderInputs logs a small slice of the state.
 */
#include "Murmelo/Decoding/TextDecoding.h"

#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <cstdio>

namespace murmelo {

using platform::ml::MLMultiArray;
using platform::ml::MLMultiArrayDataType;

std::shared_ptr<DecodingInputs> TextDecoding::makeDecoderInputs(std::vector<int64_t> prompt) {
    // All three dimensions must be known before any array is allocated. A missing one throws
    // prepareDecoderInputsFailed, naming the first that failed.
    const auto embedDim = kvCacheEmbedDim();
    if (!embedDim) throw WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheEmbedDim");
    const auto maxLength = kvCacheMaxSequenceLength();
    if (!maxLength) throw WhisperError::prepareDecoderInputsFailed("Unable to determine kvCacheMaxSequenceLength");
    const auto frames = windowSize();
    if (!frames) throw WhisperError::prepareDecoderInputsFailed("Unable to determine encoderOutputDim");
    const int64_t e = *embedDim, s = *maxLength, w = *frames;

    // inputIds and cacheLength are single int32 values. The caches hold E channels by S positions
    // in half precision, and the alignment matrix has one row of W values per cache position.
    MLMultiArray inputIds({1}, MLMultiArrayDataType::int32);
    MLMultiArray cacheLength({1}, MLMultiArrayDataType::int32);
    MLMultiArray keyCache({1, e, 1, s}, MLMultiArrayDataType::float16);
    MLMultiArray valueCache({1, e, 1, s}, MLMultiArrayDataType::float16);
    MLMultiArray alignmentWeights({s, w}, MLMultiArrayDataType::float16);
    MLMultiArray updateMask({1, s}, MLMultiArrayDataType::int32);
    MLMultiArray paddingMask({1, s}, MLMultiArrayDataType::float16);
    // The guard means a zero-length cache writes nothing. Position 0 of the update mask gets 1,
    // and positions 1 to S-1 of the padding mask get -10000; with S = 4 the padding mask is
    // written at indices 1, 2 and 3.
    if (s > 0) {
        updateMask.setValue(0, 1);
        for (int64_t i = 1; i < s; ++i) paddingMask.setValue(i, -10000);
    }
    return std::make_shared<DecodingInputs>(std::move(prompt), inputIds, cacheLength, keyCache, valueCache,
                                            alignmentWeights, updateMask, paddingMask);
}

std::shared_ptr<DecodingInputs> TextDecoding::prefillCache(std::shared_ptr<DecodingInputs> inputs,
                                                           const std::optional<DecodingOptions> &options) {
    // The tokenizer is checked before the inputs, so a call missing both reports
    // tokenizerUnavailable.
    const auto tokenizerHandle = tokenizer();
    if (!tokenizerHandle) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    if (!inputs) throw WhisperError::prepareDecoderInputsFailed("Unable to cast decoderInputs to DecodingInputs");
    const auto &special = tokenizerHandle->specialTokens();
    // With no options, the prompt is only the start-of-transcript token.
    std::vector<int64_t> prompt = {special.startOfTranscriptToken};
    if (options) {
        // Only multilingual models get language and task tokens. A missing language becomes "en".
        // An unknown language token falls back to the English token, and a task token that is not
        // found falls back to the transcribe token, even for translate.
        if (isModelMultilingual()) {
            const std::string language = options->language.value_or("en");
            prompt.push_back(tokenizerHandle->tokenToId("<|" + language + "|>").value_or(special.englishToken));
            const char *task = options->task == DecodingTask::translate ? "<|translate|>" : "<|transcribe|>";
            prompt.push_back(tokenizerHandle->tokenToId(task).value_or(special.transcribeToken));
        }
        prompt.push_back(options->withoutTimestamps ? special.noTimestampsToken : special.timeTokenBegin);
        if (options->promptTokens) {
            const auto &earlier = *options->promptTokens;
            // Only the last 111 earlier tokens are scanned, and special tokens among them are
            // dropped; from 150 earlier tokens, indices 39 to 149 are scanned. The kept text goes
            // in front, after startOfPreviousToken. If nothing survives the filter, no
            // previous-token marker is added.
            const size_t from = earlier.size() > 111 ? earlier.size() - 111 : 0;
            std::vector<int64_t> kept;
            for (size_t i = from; i < earlier.size(); ++i) {
                if (earlier[i] < special.specialTokenBegin) kept.push_back(earlier[i]);
            }
            if (!kept.empty()) {
                std::vector<int64_t> withContext = {special.startOfPreviousToken};
                withContext.insert(withContext.end(), kept.begin(), kept.end());
                withContext.insert(withContext.end(), prompt.begin(), prompt.end());
                prompt = std::move(withContext);
            }
        }
        if (options->prefixTokens) {
            const int64_t length = int64_t(prompt.size());
            // The budget depends on the prompt built so far. Up to 110 tokens allows 112 prefix
            // tokens; a longer prompt allows 222 minus its length, never below 0. A 120-token
            // prompt allows 102, so only the last 102 prefix tokens are scanned, and special
            // tokens among them are skipped.
            const int64_t budget = std::max<int64_t>(0, length <= 110 ? 112 : 222 - length);
            const auto &prefix = *options->prefixTokens;
            const size_t from = int64_t(prefix.size()) > budget ? prefix.size() - size_t(budget) : 0;
            for (size_t i = from; i < prefix.size(); ++i) {
                if (prefix[i] < special.specialTokenBegin) prompt.push_back(prefix[i]);
            }
        }
    }
    // The prompt is replaced, not extended, so a second call (as after language detection)
    // rebuilds it from scratch.
    inputs->initialPrompt = std::move(prompt);
    // Position 0 is made visible again in both masks; the count checks skip empty masks.
    if (inputs->kvCacheUpdateMask.count() > 0) inputs->kvCacheUpdateMask.setValue(0, 1);
    if (inputs->decoderKeyPaddingMask.count() > 0) inputs->decoderKeyPaddingMask.setValue(0, 0);
    return inputs;
}

void TextDecoding::updateKVCache(const MLMultiArray &keyCache, const MLMultiArray &keySlice,
                                 const MLMultiArray &valueCache, const MLMultiArray &valueSlice, int64_t index) {
    // The copy moves raw 2-byte elements through strides; anything that does not fit would write
    // outside the caches, so it is refused as a faulty model output.
    auto fits = [&] {
        const auto &cacheShape = keyCache.shape();
        const auto &sliceShape = keySlice.shape();
        for (const auto *array : {&keyCache, &keySlice, &valueCache, &valueSlice}) {
            if (array->dataType() != MLMultiArrayDataType::float16 || array->shape().size() != 4) return false;
        }
        // With S = 10, a one-position slice fits at index 9 (9 + 1 <= 10) but not at index 10.
        // Dimensions 0 and 2 are never compared; the copy only uses index 0 along them.
        return valueCache.shape() == cacheShape && valueSlice.shape() == sliceShape &&
               valueSlice.strides() == keySlice.strides() && sliceShape[1] == cacheShape[1] && index >= 0 &&
               index + sliceShape[3] <= cacheShape[3];
    };
    if (!fits()) throw WhisperError::decodingFailed("Invalid model output");
    const int64_t channels = keyCache.shape()[1];
    const int64_t positions = keySlice.shape()[3];
    const auto &cacheStrides = keyCache.strides();
    const auto &valueStrides = valueCache.strides();
    // One slice offset serves both slices, which is why fits demands equal slice strides. The two
    // caches are addressed with their own strides.
    const auto &sliceStrides = keySlice.strides();
    // Elements move as raw 16-bit patterns, so no conversion or rounding happens.
    auto *keys = keyCache.data<uint16_t>();
    auto *values = valueCache.data<uint16_t>();
    const auto *keyUpdates = keySlice.data<uint16_t>();
    const auto *valueUpdates = valueSlice.data<uint16_t>();
    // One token per step is a few hundred elements: a plain loop beats handing channels to threads.
    for (int64_t c = 0; c < channels; ++c) {
        for (int64_t j = 0; j < positions; ++j) {
            const int64_t from = c * sliceStrides[1] + j * sliceStrides[3];
            keys[c * cacheStrides[1] + (index + j) * cacheStrides[3]] = keyUpdates[from];
            values[c * valueStrides[1] + (index + j) * valueStrides[3]] = valueUpdates[from];
        }
    }
}

void TextDecoding::updateAlignmentWeights(const MLMultiArray &alignmentWeights, const MLMultiArray &slice,
                                          int64_t index) {
    const auto &shape = alignmentWeights.shape();
    // The slice must be at least W wide along dimension 1; only its first W entries there are
    // copied. With S = 8 rows, index 6 writes row 7 and index 7 throws.
    if (alignmentWeights.dataType() != MLMultiArrayDataType::float16 || slice.dataType() != MLMultiArrayDataType::float16 ||
        shape.size() != 2 || slice.shape().size() < 2 || index + 1 >= shape[0] || index < 0 ||
        slice.shape()[1] < shape[1]) {
        throw WhisperError::decodingFailed("Invalid model output");
    }
    const int64_t frames = shape[1];
    const int64_t sliceStride = slice.strides()[1];
    const auto &strides = alignmentWeights.strides();
    auto *matrix = alignmentWeights.data<uint16_t>();
    const auto *weights = slice.data<uint16_t>();
    // Row index + 1 is written, so this method never fills row 0.
    uint16_t *row = matrix + (index + 1) * strides[0];
    // When both arrays are contiguous along the frame axis, the row is one block copy; otherwise
    // each element goes through the strides.
    if (strides[1] == 1 && sliceStride == 1) {
        std::copy_n(weights, frames, row);
        return;
    }
    for (int64_t j = 0; j < frames; ++j)
        row[j * strides[1]] = weights[j * sliceStride];
}

void TextDecoding::dumpDecoderInputs(const DecodingInputs &inputs) {
    if (!ventrix::Logging::shouldLog(ventrix::Logging::LogLevel::debug)) return;
    // An index past an array's end reads as 0, so short or empty arrays still print.
    auto at = [](const MLMultiArray &array, int64_t k) { return k < array.count() ? float(array.value(k)) : 0.0f; };
    char line[256];
    ventrix::Logging::debug("--------------- DECODER INPUTS DEBUG ---------------");
    std::snprintf(line, sizeof line, "Cache Length: %2.0f Input Token: %4.0f", at(inputs.cacheLength, 0),
                  at(inputs.inputIds, 0));
    ventrix::Logging::debug(std::string(line));
    ventrix::Logging::debug("Key Cache | Val Cache | Align Cache | Update Mask | Decoder Mask | Position");
    // The alignment column reads the flat indices 0, 1500, 3000 and 4500.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(line, sizeof line, "%9.6f | %9.6f | %9.6f | %11.0f | %12.0f | %d", at(inputs.keyCache, i),
                      at(inputs.valueCache, i), at(inputs.alignmentWeights, int64_t(i) * 1500),
                      at(inputs.kvCacheUpdateMask, i), at(inputs.decoderKeyPaddingMask, i), i);
        ventrix::Logging::debug(std::string(line));
    }
}

} // namespace murmelo
