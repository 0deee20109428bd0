#pragma once

#include "Murmelo/Audio/AudioProcessing.h"
#include "Murmelo/Decoding/TranscribeTask.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// Transcribes the microphone while it records: whenever more than a second of new audio has
/// arrived it transcribes everything from the end of the confirmed text on, and splits the result
/// into confirmed segments, which no longer change, and unconfirmed ones, which the next pass may
/// revise. Every change of its state is reported to the state callback (old, new).
///
/// Reports reach the callback once each and in the order of the changes, with no lock of the
/// transcriber held, so the callback may read the state or stop the transcriber. They are delivered
/// by the thread that made the change, unless another report is being delivered at that moment
/// (then that delivery takes it along); changes made on the capture thread are delivered by the
/// transcription loop, so that a callback never runs on, and never has to stop, the capture thread.
class AudioStreamTranscriber : public std::enable_shared_from_this<AudioStreamTranscriber> {
public:
    struct State {
        bool isRecording = false;
        int64_t currentFallbacks = 0;
        int64_t lastBufferSize = 0;
        float lastConfirmedSegmentEndSeconds = 0;
        std::vector<float> bufferEnergy;
        std::string currentText;
        std::vector<TranscriptionSegment> confirmedSegments;
        std::vector<TranscriptionSegment> unconfirmedSegments;
        std::vector<std::string> unconfirmedText;

        bool operator==(const State &) const = default;
    };
    using StateChangeCallback = std::function<void(const State &oldState, const State &newState)>;

    static std::shared_ptr<AudioStreamTranscriber>
    create(std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
           std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
           std::shared_ptr<const WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor,
           DecodingOptions decodingOptions, int64_t requiredSegmentsForConfirmation = 2, float silenceThreshold = 0.3f,
           int64_t compressionCheckWindow = 60, bool useVAD = true, StateChangeCallback stateChangeCallback = nullptr);

    State state() const;

    /// Starts capture and runs the transcription loop on the calling thread until recording stops.
    /// A new session starts from a fresh state. Returns at once when already recording. Throws
    /// WhisperError (microphoneUnavailable) when microphone access is not granted, and rethrows the
    /// error of a failing pass after stopping capture.
    void startStreamTranscription();
    /// Ends recording: the loop stops after its running pass.
    void stopStreamTranscription();

    /// Folds one decoding progress report into the state.
    void applyProgress(const TranscriptionProgress &progress);
    /// One pass of the loop.
    void processNewAudio();
    /// Transcribes the captured samples from the end of the confirmed text on.
    std::shared_ptr<TranscriptionResult> transcribeSamples(const std::vector<float> &samples);

    /// Whether decoding of the current window should stop: repetitive or unlikely text.
    static std::optional<bool> earlyStopDecision(const TranscriptionProgress &progress, const DecodingOptions &options,
                                                 int64_t compressionCheckWindow);

private:
    AudioStreamTranscriber(std::shared_ptr<TranscribeTask> task, std::shared_ptr<AudioProcessing> audioProcessor,
                           DecodingOptions decodingOptions, int64_t requiredSegmentsForConfirmation,
                           float silenceThreshold, int64_t compressionCheckWindow, bool useVAD,
                           StateChangeCallback stateChangeCallback);

    // Runs `change` on the state under the lock and queues the report of old and new state; then,
    // when `deliver` is set, delivers the queued reports.
    void modifyState(const std::function<void(State &)> &change, bool deliver = true);
    // Hands the queued reports to the callback in order, unless another thread is doing so already.
    void deliverReports();
    // Sleeps up to `seconds`, waking early when recording stops; delivers reports meanwhile.
    void pause(double seconds);

    std::shared_ptr<TranscribeTask> transcribeTask_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    const DecodingOptions decodingOptions_;
    const int64_t requiredSegmentsForConfirmation_;
    const float silenceThreshold_;
    const int64_t compressionCheckWindow_;
    const bool useVAD_;
    const StateChangeCallback stateChangeCallback_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    State state_;
    std::deque<std::pair<State, State>> reports_; // queued (old, new) states, oldest first
    bool delivering_ = false;
};

} // namespace murmelo
