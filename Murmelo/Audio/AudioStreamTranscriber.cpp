#include "Murmelo/Audio/AudioStreamTranscriber.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Decoding/TextUtilities.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"

#include <algorithm>
#include <chrono>

namespace murmelo {

using ventrix::Logging;

namespace {

size_t characterCount(const std::string &text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) >> 6) != 2; }));
}

} // namespace

std::shared_ptr<AudioStreamTranscriber>
AudioStreamTranscriber::create(std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
                               std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
                               std::shared_ptr<const WhisperTokenizer> tokenizer,
                               std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions,
                               int64_t requiredSegmentsForConfirmation, float silenceThreshold,
                               int64_t compressionCheckWindow, bool useVAD, StateChangeCallback stateChangeCallback) {
    auto task = std::make_shared<TranscribeTask>(TranscriptionTimings{}, ventrix::Progress::create(), audioProcessor,
                                                 std::move(audioEncoder), std::move(featureExtractor),
                                                 std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
    return std::shared_ptr<AudioStreamTranscriber>(new AudioStreamTranscriber(
        std::move(task), std::move(audioProcessor), std::move(decodingOptions), requiredSegmentsForConfirmation,
        silenceThreshold, compressionCheckWindow, useVAD, std::move(stateChangeCallback)));
}

AudioStreamTranscriber::AudioStreamTranscriber(std::shared_ptr<TranscribeTask> task,
                                               std::shared_ptr<AudioProcessing> audioProcessor,
                                               DecodingOptions decodingOptions, int64_t requiredSegmentsForConfirmation,
                                               float silenceThreshold, int64_t compressionCheckWindow, bool useVAD,
                                               StateChangeCallback stateChangeCallback)
    : transcribeTask_(std::move(task)), audioProcessor_(std::move(audioProcessor)),
      decodingOptions_(std::move(decodingOptions)), requiredSegmentsForConfirmation_(requiredSegmentsForConfirmation),
      silenceThreshold_(silenceThreshold), compressionCheckWindow_(compressionCheckWindow), useVAD_(useVAD),
      stateChangeCallback_(std::move(stateChangeCallback)) {}

AudioStreamTranscriber::State AudioStreamTranscriber::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void AudioStreamTranscriber::modifyState(const std::function<void(State &)> &change) {
    // Reports leave in the order of the changes; the state lock is not held while the callback runs.
    std::lock_guard reporting(callbackMutex_);
    State before, after;
    {
        std::lock_guard lock(mutex_);
        before = state_;
        change(state_);
        after = state_;
    }
    wake_.notify_all();
    if (stateChangeCallback_) stateChangeCallback_(before, after);
}

void AudioStreamTranscriber::pause(double seconds) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !state_.isRecording; });
}

void AudioStreamTranscriber::startStreamTranscription() {
    if (state().isRecording) return;
    if (!AudioProcessor::requestRecordPermission()) {
        Logging::error("Microphone access was not granted.");
        throw WhisperError::microphoneUnavailable("Microphone access was not granted.");
    }
    // Captured samples start again from zero, so the counters of an earlier session would point
    // into audio that no longer exists: a new session starts from a fresh state.
    modifyState([](State &s) {
        s = State{};
        s.isRecording = true;
    });
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    try {
        audioProcessor_->startLiveCapture(std::nullopt, [weak](const std::vector<float> &) {
            if (auto self = weak.lock()) {
                const auto energy = self->audioProcessor_->relativeEnergy();
                self->modifyState([&](State &s) { s.bufferEnergy = energy; });
            }
        });
    } catch (...) {
        modifyState([](State &s) { s.isRecording = false; });
        throw;
    }
    Logging::info("Realtime transcription has started");
    while (state().isRecording) {
        try {
            processNewAudio();
        } catch (const std::exception &error) {
            Logging::error(std::string("Error: ") + error.what());
            // A failing pass ends the session: the microphone stops and the caller learns why.
            audioProcessor_->stopLiveCapture();
            modifyState([](State &s) { s.isRecording = false; });
            throw;
        }
    }
}

void AudioStreamTranscriber::stopStreamTranscription() {
    modifyState([](State &s) { s.isRecording = false; });
    audioProcessor_->stopLiveCapture();
    Logging::info("Realtime transcription has ended");
}

void AudioStreamTranscriber::applyProgress(const TranscriptionProgress &progress) {
    const auto fallbacks = int64_t(progress.timings.totalDecodingFallbacks);
    const State current = state();
    if (characterCount(progress.text) < characterCount(current.currentText)) {
        if (current.currentFallbacks != fallbacks) {
            Logging::info("Fallback occured: " + std::to_string(fallbacks));
        } else {
            modifyState([&](State &s) { s.unconfirmedText.push_back(current.currentText); });
        }
    }
    modifyState([&](State &s) { s.currentText = progress.text; });
    modifyState([&](State &s) { s.currentFallbacks = fallbacks; });
}

void AudioStreamTranscriber::processNewAudio() {
    const auto samples = audioProcessor_->audioSamples();
    const State current = state();
    const float newSeconds = float(int64_t(samples.size()) - current.lastBufferSize) / 16000.0f;
    auto waitForSpeech = [&] {
        if (state().currentText.empty()) modifyState([](State &s) { s.currentText = "Waiting for speech..."; });
        pause(0.1);
    };
    if (!(newSeconds > 1.0f)) {
        waitForSpeech();
        return;
    }
    if (useVAD_) {
        const auto energy = audioProcessor_->relativeEnergy();
        if (!AudioProcessor::isVoiceDetected(energy, newSeconds, silenceThreshold_)) {
            Logging::debug("No voice detected, skipping transcribe");
            waitForSpeech();
            return;
        }
    }
    modifyState([&](State &s) { s.lastBufferSize = int64_t(samples.size()); });
    const auto result = transcribeSamples(samples);
    modifyState([](State &s) { s.currentText.clear(); });
    modifyState([](State &s) { s.unconfirmedText.clear(); });

    const auto segments = result->segments();
    const auto required = size_t(std::max<int64_t>(0, requiredSegmentsForConfirmation_));
    if (segments.size() > required) {
        const std::vector<TranscriptionSegment> toConfirm(segments.begin(), segments.end() - long(required));
        const std::vector<TranscriptionSegment> remaining(segments.end() - long(required), segments.end());
        if (!toConfirm.empty() && toConfirm.back().end > state().lastConfirmedSegmentEndSeconds) {
            modifyState([&](State &s) { s.lastConfirmedSegmentEndSeconds = toConfirm.back().end; });
            const auto confirmed = state().confirmedSegments;
            const bool alreadyThere =
                std::search(confirmed.begin(), confirmed.end(), toConfirm.begin(), toConfirm.end()) != confirmed.end();
            if (!alreadyThere) {
                modifyState([&](State &s) {
                    s.confirmedSegments.insert(s.confirmedSegments.end(), toConfirm.begin(), toConfirm.end());
                });
            }
        }
        modifyState([&](State &s) { s.unconfirmedSegments = remaining; });
    } else {
        modifyState([&](State &s) { s.unconfirmedSegments = segments; });
    }
}

std::optional<bool> AudioStreamTranscriber::earlyStopDecision(const TranscriptionProgress &progress,
                                                              const DecodingOptions &options,
                                                              int64_t compressionCheckWindow) {
    const auto window = size_t(std::max<int64_t>(0, compressionCheckWindow));
    // Without a compression threshold there is nothing to compare the ratio with: no test.
    if (options.compressionRatioThreshold && progress.tokens.size() > window) {
        const std::span<const int64_t> last(progress.tokens.data() + (progress.tokens.size() - window), window);
        if (TextUtilities::compressionRatio(last) > *options.compressionRatioThreshold) return false;
    }
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold) return false;
    return std::nullopt;
}

std::shared_ptr<TranscriptionResult> AudioStreamTranscriber::transcribeSamples(const std::vector<float> &samples) {
    DecodingOptions options = decodingOptions_;
    options.clipTimestamps = {state().lastConfirmedSegmentEndSeconds};
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    const int64_t window = compressionCheckWindow_;
    return transcribeTask_->run(samples, options, [weak, options, window](const TranscriptionProgress &progress) {
        if (auto self = weak.lock()) self->applyProgress(progress);
        return earlyStopDecision(progress, options, window);
    });
}

} // namespace murmelo
