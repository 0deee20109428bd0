#pragma once

#include "Murmelo/Audio/AudioProcessing.h"
#include "Murmelo/Decoding/SegmentSeeking.h"
#include "Murmelo/Decoding/TextDecoding.h"
#include "Murmelo/Decoding/TranscriptionResult.h"
#include "Murmelo/Models/AudioEncoding.h"
#include "Murmelo/Models/FeatureExtracting.h"
#include "VentrixCore/Core/Progress.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace murmelo {

/// One transcription run over one waveform (mono float samples at 16 kHz): cuts it into model
/// windows along the seek clips, runs mel, encoder and decoder with temperature fallback on each,
/// cuts the decoded windows into segments (with word timings when asked) and assembles the result.
/// One run per task object at a time.
class TranscribeTask {
public:
    using SegmentCallback = std::function<void(const std::vector<TranscriptionSegment> &)>;

    TranscribeTask(TranscriptionTimings timings, std::shared_ptr<ventrix::Progress> progress,
                   std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
                   std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
                   std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<const WhisperTokenizer> tokenizer);
    virtual ~TranscribeTask() = default;

    const std::shared_ptr<const WhisperTokenizer> &tokenizer() const { return tokenizer_; }
    /// Told each window's segments as soon as they are final, in window order, on the run's thread.
    SegmentCallback segmentDiscoveryCallback;

    /// Transcribes `samples`. Throws WhisperError for a failed stage and ventrix::CancellationError
    /// when `stop` is requested.
    std::shared_ptr<TranscriptionResult> run(const std::vector<float> &samples,
                                             const std::optional<DecodingOptions> &options,
                                             const DecodingProgressCallback &callback, std::stop_token stop = {});

    /// Steps a derived task may use; the task's own change nothing.
    virtual void prepareWindow(const AudioProcessorOutputType &window, int64_t seek, int64_t segmentSize);
    virtual std::vector<TranscriptionSegment> reviseSegments(int64_t seek, int64_t segmentSize,
                                                             std::vector<TranscriptionSegment> segments);

    std::shared_ptr<TranscriptionResult> makeResult(const std::vector<int64_t> &tokens,
                                                    std::vector<TranscriptionSegment> segments,
                                                    const std::optional<std::string> &language,
                                                    const TranscriptionTimings &timings) const;

    /// Decodes one window at the options' temperature and again at higher ones while the decoder's
    /// fallback decision asks for it; detects the language first when asked.
    DecodingResult decodeWithFallback(const platform::ml::MLMultiArray &encoderOutput, const DecodingOptions &options,
                                      std::shared_ptr<DecodingInputs> &decoderInputs,
                                      std::optional<std::string> &detectedLanguage,
                                      const DecodingProgressCallback &callback, std::stop_token stop = {});

    /// The run's durations and counters so far.
    const TranscriptionTimings &timings() const { return timings_; }
    const std::shared_ptr<ventrix::Progress> &progress() const { return progress_; }

    /// The temperatures of the tries: h(increment) × h(i) + h(temperature) in half precision.
    static std::vector<uint16_t> temperatureSchedule(const DecodingOptions &options);

private:
    TranscriptionTimings timings_;
    std::shared_ptr<ventrix::Progress> progress_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
};

} // namespace murmelo
