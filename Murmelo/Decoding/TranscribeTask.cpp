/*
 * Runs a full transcription over a buffer of samples, retrying each window's decode at rising
 * temperatures. run builds the decoder state once, prefills its prompt and splits the audio into
 * seek clips. It then walks each clip window by window: pad or trim the samples, compute log-mel
 * features, encode, call decodeWithFallback, and let the segment seeker cut segments and time
 * words when asked. Segments and their tokens are gathered, progress tracks the samples covered,
 * and the decoder inputs are reset before the next window. Every stage adds to the member
 * timings_, and makeResult turns the gathered tokens into the final text.
 */
#include "Murmelo/Decoding/TranscribeTask.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/SeekClips.h"
#include "Murmelo/Decoding/AbsoluteTime.h"
#include "Murmelo/Decoding/Float16.h"
#include "Murmelo/Decoding/GreedyTokenSampler.h"
#include "Murmelo/Decoding/LanguageConstants.h"
#include "Murmelo/Engine/Signposter.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace murmelo {

using ventrix::Logging;

namespace {

// Samples per second, passed to the segment seeker. The other conversions in run use the literal
// 16000.
constexpr int64_t kSampleRate = 16000;
// Window length in samples when the feature extractor reports none.
constexpr int64_t kDefaultWindowSamples = 480000;
// Passed to DecodingInputs::reset after every fallback and every window.
constexpr int64_t kTokenContext = 224;

std::string fixed2(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// to_chars with no format gives the shortest text that reads back as the same float. It is written
// into a fixed buffer with no terminator, and the string is built from the returned end pointer.
std::string shortest(float value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Three significant digits, in the user's locale (the C library's current one).
std::string threeDigits(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3g", double(value));
    return buffer;
}

// Renders a token list for debug logs; ids the tokenizer cannot map print as empty quotes.
std::string tokenTexts(const WhisperTokenizer &tokenizer, const std::vector<int64_t> &tokens) {
    std::string text = "[";
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + tokenizer.idToToken(tokens[i]).value_or("") + "\"";
    }
    return text + "]";
}

bool isTrimmable(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 scalar at `position` (or before `end` when `backwards`); length in bytes.
char32_t scalarAt(const std::string &text, size_t position, size_t &length) {
    const auto lead = static_cast<unsigned char>(text[position]);
    // The lead byte's high bits pick the length; lead 0xE3 passes (0xE3 >> 4) == 14, so the length
    // is 3 and the mask 0xFF >> 4 keeps its low four bits. A continuation byte, an unknown lead or
    // a sequence past the end counts as one byte. Continuation bytes are not checked; only their
    // low six bits are used.
    length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (position + length > text.size()) length = 1;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[position + k]) & 0x3F);
    return c;
}

// The space separators and the tab removed from both ends; line breaks stay.
std::string trimSpaceSeparators(const std::string &text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = 0;
        if (!isTrimmable(scalarAt(text, begin, length))) break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes (10xxxxxx) to the lead of the last scalar, never past
        // begin. For text ending in the three bytes of U+3000, start moves back two bytes to the
        // lead, the scalar is trimmable, and end drops by three.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) >> 6) == 2) --start;
        size_t length = 0;
        if (!isTrimmable(scalarAt(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace

// A missing progress object or audio processor is replaced with a fresh one; the other stages are
// stored as given.
TranscribeTask::TranscribeTask(TranscriptionTimings timings, std::shared_ptr<ventrix::Progress> progress,
                               std::shared_ptr<AudioProcessing> audioProcessor,
                               std::shared_ptr<AudioEncoding> audioEncoder,
                               std::shared_ptr<FeatureExtracting> featureExtractor,
                               std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
                               std::shared_ptr<const WhisperTokenizer> tokenizer)
    : timings_(timings), progress_(progress ? std::move(progress) : ventrix::Progress::create()),
      audioProcessor_(audioProcessor ? std::move(audioProcessor) : std::make_shared<AudioProcessor>()),
      audioEncoder_(std::move(audioEncoder)), featureExtractor_(std::move(featureExtractor)),
      segmentSeeker_(std::move(segmentSeeker)), textDecoder_(std::move(textDecoder)), tokenizer_(std::move(tokenizer)) {}

// run calls both hooks for every window. prepareWindow does nothing, and reviseSegments returns
// its segments unchanged.
void TranscribeTask::prepareWindow(const AudioProcessorOutputType &, int64_t, int64_t) {}

std::vector<TranscriptionSegment> TranscribeTask::reviseSegments(int64_t, int64_t,
                                                                 std::vector<TranscriptionSegment> segments) {
    return segments;
}

std::vector<uint16_t> TranscribeTask::temperatureSchedule(const DecodingOptions &options) {
    // A negative fallback count leaves only the first try.
    const int64_t count = std::max<int64_t>(0, options.temperatureFallbackCount);
    const uint16_t increment = float16::fromFloat(options.temperatureIncrementOnFallback);
    const uint16_t base = float16::fromFloat(options.temperature);
    std::vector<uint16_t> temperatures;
    temperatures.reserve(size_t(count + 1));
    for (int64_t i = 0; i <= count; ++i) {
        // Each entry is base + increment * i, worked in half precision, giving count + 1 entries.
        // Temperature 0, increment 0.2 and a fallback count of 2 give the half values nearest 0,
        // 0.2 and 0.4.
        temperatures.push_back(float16::add(float16::multiply(increment, float16::fromDouble(double(i))), base));
    }
    return temperatures;
}

std::shared_ptr<TranscriptionResult> TranscribeTask::makeResult(const std::vector<int64_t> &tokens,
                                                                std::vector<TranscriptionSegment> segments,
                                                                const std::optional<std::string> &language,
                                                                const TranscriptionTimings &timings) const {
    // Only ids below specialTokenBegin are decoded, so timestamps and control tokens never reach
    // the text. The language falls back to the default code when none is known.
    const int64_t specialBegin = tokenizer_->specialTokens().specialTokenBegin;
    std::vector<int64_t> textTokens;
    for (int64_t token : tokens) {
        if (token < specialBegin) textTokens.push_back(token);
    }
    return std::make_shared<TranscriptionResult>(trimSpaceSeparators(tokenizer_->decode(textTokens)), std::move(segments),
                                                 language.value_or(std::string(Constants::defaultLanguageCode)), timings);
}

DecodingResult TranscribeTask::decodeWithFallback(const platform::ml::MLMultiArray &encoderOutput,
                                                  const DecodingOptions &options,
                                                  std::shared_ptr<DecodingInputs> &decoderInputs,
                                                  std::optional<std::string> &detectedLanguage,
                                                  const DecodingProgressCallback &callback, std::stop_token stop) {
    const Signposter::Interval interval(Signposter::transcribeTask(), "Decode");
    // The schedule always has at least one entry, so latest comes from decodeWindow unless a call
    // throws.
    const auto temperatures = temperatureSchedule(options);
    if (Logging::shouldLog(Logging::LogLevel::debug)) {
        std::string list = "[";
        for (size_t i = 0; i < temperatures.size(); ++i) {
            list += (i ? ", " : "") + shortest(float16::toFloat(temperatures[i]));
        }
        Logging::debug("Decoding with temperatures " + list + "]");
    }
    const int64_t endToken = tokenizer_->specialTokens().endToken;
    DecodingResult latest;
    for (size_t i = 0; i < temperatures.size(); ++i) {
        const uint16_t temperature = temperatures[i];
        Logging::info("Decoding Temperature: " + shortest(float16::toFloat(temperature)));
        const double tryStart = monotonicSeconds();
        // Each try gets a fresh sampler at its own temperature and a fresh copy of the caller's
        // options, so a language set on one try is not carried to the next.
        GreedyTokenSampler sampler(temperature, endToken, options);
        DecodingOptions tryOptions = options;

        // Detection runs on every try, not only the first. Each time it overwrites
        // detectedLanguage, even with nothing.
        if (textDecoder_->isModelMultilingual() && !options.language && options.detectLanguage) {
            std::optional<DecodingResult> answer;
            try {
                answer = textDecoder_->detectLanguage(encoderOutput, *decoderInputs, sampler, tryOptions,
                                                      float16::toFloat(temperature), stop);
            } catch (const ventrix::CancellationError &) {
                throw; // a cancelled run is never a failed detection
            } catch (const std::exception &) {
                // A failed detection counts as no answer: the window decodes without a language.
            }
            // A detection that threw leaves answer empty, so tryOptions has no language, and a
            // prefilled prompt then falls back to "en".
            tryOptions.language = answer ? std::optional<std::string>(answer->language) : std::nullopt;
            detectedLanguage = tryOptions.language;
            // The rebuilt prompt carries the detected language into this try and into later
            // windows that reuse decoderInputs. Without usePrefillPrompt, the prompt stays as it
            // was.
            if (options.usePrefillPrompt) decoderInputs = textDecoder_->prefillCache(decoderInputs, tryOptions);
            Logging::debug("Prefill prompt updated to: " + tokenTexts(*tokenizer_, decoderInputs->initialPrompt));
            // Only the detection's prediction and sampling times are added to the run totals.
            if (answer && answer->timings) {
                timings_.decodingPredictions += answer->timings->decodingPredictions;
                timings_.decodingSampling += answer->timings->decodingSampling;
            }
        }

        // Each report says how many fallbacks the run has had so far, so that a listener can tell a
        // retry of the window from the decoder moving on to the next one.
        DecodingProgressCallback tryCallback;
        if (callback) {
            // fallbacks is captured by value when the try starts, so reports show the count before
            // this try's own fallback is added.
            tryCallback = [callback,
                           fallbacks = timings_.totalDecodingFallbacks](const TranscriptionProgress &progress) {
                TranscriptionProgress counted = progress;
                counted.timings.totalDecodingFallbacks = fallbacks;
                return callback(counted);
            };
        }
        latest = textDecoder_->decodeWindow(encoderOutput, *decoderInputs, sampler, tryOptions, tryCallback, stop);
        // When no language was detected, the window result's language is taken.
        if (!detectedLanguage) detectedLanguage = latest.language;
        if (latest.timings) {
            const auto &t = *latest.timings;
            // Keeps the earliest first-token time across tries and windows; the other figures are
            // summed.
            if (!(timings_.firstTokenTime < t.firstTokenTime)) timings_.firstTokenTime = t.firstTokenTime;
            timings_.decodingNonPrediction += t.decodingNonPrediction;
            timings_.decodingPredictions += t.decodingPredictions;
            timings_.decodingFiltering += t.decodingFiltering;
            timings_.decodingSampling += t.decodingSampling;
            timings_.decodingKvCaching += t.decodingKvCaching;
            timings_.totalDecodingLoops += t.totalDecodingLoops;
            timings_.totalKVUpdateRuns += t.totalKVUpdateRuns;
        }
        // A try that needs a fallback adds its elapsed time to decodingFallback, clears the
        // decoder state and moves to the next temperature. If it was the last one, the loop ends
        // and that result is returned as it is.
        if (latest.fallback && latest.fallback->needsFallback) {
            timings_.decodingFallback += monotonicSeconds() - tryStart;
            // Counted over the whole run, so the total says how many fallbacks happened.
            timings_.totalDecodingFallbacks += 1;
            decoderInputs->reset(kTokenContext);
            Logging::info("Fallback #" + std::to_string(i + 1) + " (" + latest.fallback->fallbackReason + ")");
            continue;
        }
        break;
    }
    return latest;
}

std::shared_ptr<TranscriptionResult> TranscribeTask::run(const std::vector<float> &samples,
                                                         const std::optional<DecodingOptions> &callerOptions,
                                                         const DecodingProgressCallback &callback,
                                                         std::stop_token stop) {
    const Signposter::Interval interval(Signposter::transcribeTask(), "TranscribeAudio");
    // Keeps an earlier pipelineStart already present in the timings given to the constructor.
    timings_.pipelineStart = std::min(absoluteTime(), timings_.pipelineStart);
    {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char date[64];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);
        Logging::debug(std::string("Starting pipeline at: ") + date);
    }
    DecodingOptions options = callerOptions.value_or(DecodingOptions{});
    // verbose follows the logging switch, whatever the caller set.
    options.verbose = Logging::isEnabled();

    const int64_t contentLength = int64_t(samples.size());
    const double firstClip =
        callerOptions && !callerOptions->clipTimestamps.empty() ? double(callerOptions->clipTimestamps.front()) : 0.0;
    // The audio's length in seconds, less the first clip timestamp: 480000 samples with a first
    // clip at 5 gives 30 - 5 = 25.
    timings_.inputAudioSeconds = double(contentLength) / 16000.0 - firstClip;
    std::optional<std::string> detectedLanguage;
    std::vector<TranscriptionSegment> allSegments;
    std::vector<int64_t> allTokens;
    const auto &special = tokenizer_->specialTokens();

    const double initStart = monotonicSeconds();
    // The decoder state is built once and reused by every window, with a reset between windows.
    auto decoderInputs = textDecoder_->makeDecoderInputs({special.startOfTranscriptToken});
    timings_.decodingInit = monotonicSeconds() - initStart;
    Logging::debug("Decoder init time: " + std::to_string(timings_.decodingInit));
    // Prefilled once with the caller's options; decodeWithFallback may rebuild the prompt after
    // language detection.
    if (options.usePrefillPrompt) decoderInputs = textDecoder_->prefillCache(decoderInputs, options);
    Logging::debug("Prefill prompt: " + tokenTexts(*tokenizer_, decoderInputs->initialPrompt));

    const auto clips = prepareSeekClips(contentLength, options.clipTimestamps);
    if (Logging::shouldLog(Logging::LogLevel::debug)) {
        std::string text = "[";
        for (size_t i = 0; i < clips.size(); ++i) {
            text += (i ? ", " : "") + std::string("(start: ") + std::to_string(clips[i].first) +
                    ", end: " + std::to_string(clips[i].second) + ")";
        }
        Logging::debug("Decoding seek clips: " + text + "]");
    }
    // Progress counts samples, so the total is the summed length of all clips.
    int64_t total = 0;
    for (const auto &[start, end] : clips) total += end - start;
    progress_->setTotalUnitCount(total);
    const double loopStart = absoluteTime();
    // A window starts only while seek < end - padding. With windowClipTime 1.0 the padding is
    // 16000 samples, so a clip ending at 100000 stops once seek reaches 84000.
    const auto padding = int64_t(options.windowClipTime * 16000.0f);

    for (const auto &[start, end] : clips) {
        const int64_t baseCount = progress_->completedUnitCount();
        const int64_t windowLength = featureExtractor_->windowSamples().value_or(kDefaultWindowSamples);
        int64_t seek = start;
        while (seek < end - padding) {
            // A window is bounded by the clip end, the audio end and the model window. At seek
            // 400000 in 600000 samples with a 480000-sample window, it is 200000. A clip starting
            // past the audio end gives zero or less and ends that clip.
            const int64_t segmentSize = std::min({end - seek, contentLength - seek, windowLength});
            if (segmentSize <= 0) break;
            const int64_t windowEnd = seek + segmentSize;
            Logging::debug("Decoding Seek: " + std::to_string(seek) + " (" + fixed2(float(seek) / 16000.0f) + "s)");
            Logging::debug("Decoding Window Size: " + std::to_string(segmentSize) + " (" +
                           fixed2(float(windowEnd) / 16000.0f - float(seek) / 16000.0f) + "s)");

            double stageStart = monotonicSeconds();
            std::optional<AudioProcessorOutputType> window;
            // A window covering the whole audio from sample 0 passes the buffer directly instead
            // of copying a slice. Both paths pad or trim to windowLength.
            if (seek == 0 && windowEnd == contentLength) {
                window = audioProcessor_->padOrTrimSamples(samples, 0, windowLength);
            } else {
                const std::vector<float> part(samples.begin() + seek, samples.begin() + windowEnd);
                window = audioProcessor_->padOrTrimSamples(part, 0, windowLength);
            }
            if (!window) throw WhisperError::transcriptionFailed("Audio samples are nil");
            prepareWindow(*window, seek, segmentSize);
            timings_.audioProcessing += monotonicSeconds() - stageStart;
            timings_.totalAudioProcessingRuns += 1;
            // Cancellation is checked between stages, so a stop request ends the run before the
            // next stage starts.
            ventrix::throwIfCancelled(stop);

            stageStart = monotonicSeconds();
            const auto mel = featureExtractor_->logMelSpectrogram(*window, stop);
            if (!mel) throw WhisperError::transcriptionFailed("Mel output is nil");
            timings_.logmels += monotonicSeconds() - stageStart;
            timings_.totalLogmelRuns += 1;
            ventrix::throwIfCancelled(stop);

            stageStart = monotonicSeconds();
            const auto encoded = audioEncoder_->encodeFeatures(*mel, stop);
            if (!encoded) throw WhisperError::transcriptionFailed("Encoder output is nil");
            timings_.encoding += monotonicSeconds() - stageStart;
            timings_.totalEncodingRuns += 1;
            Logging::info("Decoding " + fixed2(float(seek) / 16000.0f) + "s - " + fixed2(float(windowEnd) / 16000.0f) +
                          "s");

            // The window's number: windows finished before it (fallbacks are retries of a window).
            const auto windowId = int64_t(timings_.totalDecodingWindows);
            // The counter behind windowId grows only for windows that produced segments, so a
            // window without segments shares its id with the next one.
            DecodingProgressCallback windowCallback;
            if (callback) {
                windowCallback = [callback, windowId](const TranscriptionProgress &progress) {
                    TranscriptionProgress copy = progress;
                    copy.windowId = windowId;
                    return callback(copy);
                };
            }
            ventrix::throwIfCancelled(stop);
            // The encoder's result is a variant, and only its MLMultiArray form can be decoded.
            const auto *encoderOutput = std::get_if<platform::ml::MLMultiArray>(&*encoded);
            if (!encoderOutput) throw WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray");

            const auto result =
                decodeWithFallback(*encoderOutput, options, decoderInputs, detectedLanguage, windowCallback, stop);

            const double windowingStart = monotonicSeconds();
            auto [returnedSeek, segments] =
                segmentSeeker_->segmentWindow(result, options, int64_t(allSegments.size()), seek, segmentSize,
                                              kSampleRate, special.timeTokenBegin, special.specialTokenBegin, *tokenizer_);
            // The seeker's seek is never allowed to move backwards.
            int64_t newSeek = std::max(returnedSeek, seek);

            // A window skipped as silent has no segments, so no words to time.
            if (options.wordTimestamps && segments && result.cache && result.cache->alignmentWeights) {
                const double wordStart = monotonicSeconds();
                auto timed = segmentSeeker_->addWordTimings(
                    std::move(*segments), *result.cache->alignmentWeights, *tokenizer_, seek, segmentSize,
                    Constants::prependPunctuations, Constants::appendPunctuations, float(double(seek) / 16000.0),
                    options, timings_);
                timings_.decodingWordTimestamps += monotonicSeconds() - wordStart;
                timings_.totalTimestampAlignmentRuns += 1;
                // When word timing fails, the window's segments are dropped entirely, but the seek
                // still advances.
                if (!timed) {
                    segments.reset();
                } else {
                    std::vector<TranscriptionSegment> kept;
                    for (auto &segment : *timed) {
                        // Segments whose timing left them with no length are dropped. The seek
                        // then moves at least to the last kept end in samples, so an end at 12.5 s
                        // gives 200000.
                        if (segment.start < segment.end) kept.push_back(std::move(segment));
                    }
                    if (!kept.empty()) newSeek = std::max(newSeek, int64_t(kept.back().end * 16000.0f));
                    segments = std::move(kept);
                }
                if (options.verbose) {
                    Logging::debug("Word timestamps:");
                    for (const auto &segment : segments.value_or(std::vector<TranscriptionSegment>{})) {
                        for (const auto &word : segment.words.value_or(std::vector<WordTiming>{})) {
                            Logging::debug("[" + threeDigits(word.start) + " -> " + threeDigits(word.end) +
                                           "] prob: " + shortest(word.probability) + ", word: " + word.word);
                        }
                    }
                }
            }
            // maxWindowSeek caps one window's move, in samples. A cap of zero or less is then
            // overridden by the full-window move below.
            if (options.maxWindowSeek) newSeek = std::min(newSeek, seek + *options.maxWindowSeek);
            // A window must move the seek forward, or it would be decoded again and again (a window
            // ending on its first timestamp gives back its own start).
            if (newSeek <= seek) newSeek = seek + segmentSize;

            // Only windows with segments reach segmentDiscoveryCallback, count as decoded windows
            // and move progress, which stops at the clip end.
            if (segments) {
                auto revised = reviseSegments(seek, segmentSize, std::move(*segments));
                if (options.verbose) {
                    Logging::debug("Segments for window:");
                    for (const auto &segment : revised) {
                        Logging::debug("[" + fixed2(segment.start) + " --> " + fixed2(segment.end) + "] " + segment.text);
                    }
                }
                if (segmentDiscoveryCallback) segmentDiscoveryCallback(revised);
                for (auto &segment : revised) {
                    allTokens.insert(allTokens.end(), segment.tokens.begin(), segment.tokens.end());
                    allSegments.push_back(std::move(segment));
                }
                timings_.decodingWindowing += monotonicSeconds() - windowingStart;
                timings_.totalDecodingWindows += 1;
                progress_->setCompletedUnitCount(baseCount + std::min(end, newSeek) - start);
            }
            // Every window, with or without segments, leaves the decoder state ready for the next one,
            // so no window starts from the previous window's cache positions.
            decoderInputs->reset(kTokenContext);
            seek = newSeek;
        }
    }

    // Samples skipped as padding or tails still count, so progress always ends complete.
    progress_->setCompletedUnitCount(progress_->totalUnitCount());
    timings_.decodingLoop = absoluteTime() - loopStart;
    // fullPipeline is measured from pipelineStart, which may come before this call; decodingLoop
    // counts only from the start of the window loop.
    timings_.fullPipeline = absoluteTime() - timings_.pipelineStart;
    return makeResult(allTokens, std::move(allSegments), detectedLanguage, timings_);
}

} // namespace murmelo
