#pragma once

#include "Murmelo/Decoding/LanguageLogitsFilter.h"
#include "Murmelo/Decoding/TextDecoding.h"
#include "Murmelo/Models/WhisperMLModel.h"
#include "VentrixCore/Core/EarlyStopActor.h"
#include "VentrixCore/Core/Protected.h"

#include <mutex>

namespace murmelo {

/// The engine's text decoder over the "TextDecoder" model. One decoder serves every window decoded
/// at the same time: per-window state lives in the window's DecodingInputs and in the loop, and the
/// early-stop flags are kept per window.
class TextDecoder : public TextDecoding, public WhisperMLModel {
public:
    TextDecoder() = default;

    std::shared_ptr<platform::ml::MLModel> model() const override { return model_.get(); }
    void setModel(std::shared_ptr<platform::ml::MLModel> model) override { model_.set(std::move(model)); }
    /// Also drops the language filter, which is sized from the model.
    void unloadModel() override;

    std::shared_ptr<const WhisperTokenizer> tokenizer() const override;
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) override;
    bool isModelMultilingual() const override { return multilingual_.get(); }
    void setIsModelMultilingual(bool multilingual) override { multilingual_.set(multilingual); }
    std::vector<std::shared_ptr<const LogitsFiltering>> logitsFilters() const override { return filters_.get(); }
    void setLogitsFilters(std::vector<std::shared_ptr<const LogitsFiltering>> filters) override {
        filters_.set(std::move(filters));
    }

    bool supportsWordTimestamps() const override;
    std::optional<int64_t> logitsSize() const override;
    std::optional<int64_t> kvCacheEmbedDim() const override;
    std::optional<int64_t> kvCacheMaxSequenceLength() const override;
    std::optional<int64_t> windowSize() const override;
    std::optional<int64_t> embedSize() const override;

    std::optional<TextDecoderMLMultiArrayOutputType> computeLogits(const TextDecoderMLMultiArrayInputType &input,
                                                                   std::stop_token stop = {}) override;
    /// The same step over the seven arrays; nothing when no model is loaded.
    std::optional<TextDecoderMLMultiArrayOutputType>
    predictLogits(const platform::ml::MLMultiArray &inputIds, const platform::ml::MLMultiArray &cacheLength,
                  const platform::ml::MLMultiArray &keyCache, const platform::ml::MLMultiArray &valueCache,
                  const platform::ml::MLMultiArray &kvCacheUpdateMask, const platform::ml::MLMultiArray &encoderOutputEmbeds,
                  const platform::ml::MLMultiArray &decoderKeyPaddingMask);

    DecodingResult decodeWindow(const platform::ml::MLMultiArray &encoderOutput, DecodingInputs &inputs,
                                const TokenSampling &sampler, const DecodingOptions &options,
                                const DecodingProgressCallback &callback, std::stop_token stop = {}) override;

    DecodingResult detectLanguage(const platform::ml::MLMultiArray &encoderOutput, DecodingInputs &inputs,
                                  const TokenSampling &sampler, const DecodingOptions &options, float temperature,
                                  std::stop_token stop = {}) override;

    /// The filters a window applies: the decoder's own, then blank, token and timestamp rules as
    /// the options ask. `sampleBegin` is the prompt length.
    std::vector<std::shared_ptr<const LogitsFiltering>> makeLogitsFilters(const DecodingOptions &options,
                                                                          int64_t sampleBegin,
                                                                          const WhisperTokenizer &tokenizer) const;

    ventrix::EarlyStopActor &earlyStopActor() { return earlyStop_; }
    std::shared_ptr<const LanguageLogitsFilter> languageLogitsFilter() const { return languageFilter_.get(); }

private:
    std::optional<int64_t> inputDimension(const char *feature, size_t position) const;
    std::optional<int64_t> outputDimension(const char *feature, size_t position) const;

    ventrix::Protected<std::shared_ptr<platform::ml::MLModel>> model_;
    ventrix::Protected<std::shared_ptr<const WhisperTokenizer>> tokenizer_;
    ventrix::Protected<bool> multilingual_{false};
    ventrix::Protected<std::vector<std::shared_ptr<const LogitsFiltering>>> filters_;
    ventrix::Protected<std::shared_ptr<const LanguageLogitsFilter>> languageFilter_;
    ventrix::EarlyStopActor earlyStop_;
};

} // namespace murmelo
