/*
 * Finds the spoken language of an audio file or a sample array from the first model window alone.
 * The file path loads up to 30 seconds with every channel summed, turns the buffer into a float
 * array and passes it to the array path. The array path makes sure the models are loaded and that
 * the decoder is multilingual with a tokenizer present. It then fits the samples to one window,
 * runs the mel, encoder and decoder stages, and returns the decoder's language and its
 * probabilities.
 */
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Decoding/GreedyTokenSampler.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Models/AudioEncoding.h"
#include "Murmelo/Models/FeatureExtracting.h"

namespace murmelo {

namespace {

/// Only the first model window decides the language.
constexpr double detectionSeconds = 30.0;

} // namespace

Murmelo::LanguageDetection Murmelo::detectLanguage(const std::string &audioPath) {
    AudioProcessor::requireAudioFile(audioPath, "Resource path does not exist ");
    // Every channel counts here, whatever the engine's own input options say: the question is
    // which language is spoken at all, not on which channel.
    auto buffer = AudioProcessor::loadAudio(audioPath, AudioInputOptions::SumChannels{}, 0.0, detectionSeconds);
    return detectLangauge(AudioProcessor::convertBufferToArray(buffer, 1024));
}

Murmelo::LanguageDetection Murmelo::detectLangauge(const std::vector<float> &audioArray) {
    // Any state other than loaded, prewarmed included, starts a full load here; a failed load
    // throws out of this call with the engine left unloaded.
    if (modelState() != ventrix::ModelState::loaded) loadModels(false);
    if (!textDecoder()->isModelMultilingual()) throw WhisperError::decodingFailed("Language detection not supported for this model");
    const auto engineTokenizer = tokenizer();
    if (!engineTokenizer) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");

    // The caller's options play no part: the language step always runs greedily at temperature 0.
    DecodingOptions options;
    options.verbose = ventrix::Logging::isEnabled();

    const auto &special = engineTokenizer->specialTokens();
    auto decoderInputs = textDecoder()->makeDecoderInputs({special.startOfTranscriptToken});

    std::optional<std::vector<float>> cleaned;
    // The caller's array is never changed: a copy is made only when it holds a NaN or infinite
    // sample, so clean input is read as it is.
    if (AudioProcessor::hasNonFiniteSamples(audioArray)) {
        cleaned = audioArray;
        AudioProcessor::zeroNonFiniteSamples(*cleaned);
    }
    // Longer audio is cut and shorter audio padded to windowSamples(), so the mel stage always
    // gets exactly one window.
    const auto window = audioProcessor()->padOrTrimSamples(cleaned ? *cleaned : audioArray, 0, windowSamples());
    if (!window) throw WhisperError::transcriptionFailed("Audio samples are nil");
    const auto mel = featureExtractor()->logMelSpectrogram(*window);
    if (!mel) throw WhisperError::transcriptionFailed("Mel output is nil");
    const auto encoded = audioEncoder()->encodeFeatures(*mel);
    if (!encoded) throw WhisperError::transcriptionFailed("Encoder output is nil");
    const auto *encoderOutput = std::get_if<platform::ml::MLMultiArray>(&*encoded);
    if (!encoderOutput) throw WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray");

    const GreedyTokenSampler sampler(0, special.endToken, options);
    // Whatever the decoder's language step throws, of any type, reaches the caller as one
    // decodingFailed error; the step's own message is not kept.
    try {
        const auto result = textDecoder()->detectLanguage(*encoderOutput, *decoderInputs, sampler, options, 0.0f);
        return {result.language, result.languageProbs};
    } catch (...) {
        throw WhisperError::decodingFailed("Language detection failed");
    }
}

} // namespace murmelo
