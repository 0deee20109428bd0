/*
 * Runs live transcription: startStreamTranscription starts capture and loops over processNewAudio,
 * which transcribes the whole captured buffer through the TranscribeTask whenever more than a
 * second of new audio has arrived, clipped to the end of the confirmed segments. Every state
 * change goes through modifyState, which queues an (old, new) report under mutex_; deliverReports
 * then hands the reports to the callback outside the lock, one thread at a time. The capture
 * thread only queues its reports, and the loop's pause wakes on them and delivers them. Decoding
 * progress comes back through applyProgress, and earlyStopDecision judges each progress report.
 */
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

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10: "é" is the
// bytes 0xC3 0xA9, and 0xA9 >> 6 is 2, so it counts once.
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
    // The task gets a fresh progress object and empty timings; the audio processor is shared by
    // the task and the transcriber, so it is copied here and moved only below.
    auto task = std::make_shared<TranscribeTask>(TranscriptionTimings{}, ventrix::Progress::create(), audioProcessor,
                                                 std::move(audioEncoder), std::move(featureExtractor),
                                                 std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
    // Built with new because the constructor is private; the object has to be owned by a
    // shared_ptr, since its callbacks use weak_from_this.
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

// A report is queued only when a callback exists, so reports_ stays empty otherwise; wake_ is
// notified after the lock is released so that a waiting pause sees the new report or the end of
// recording.
void AudioStreamTranscriber::modifyState(const std::function<void(State &)> &change, bool deliver) {
    {
        std::lock_guard lock(mutex_);
        State before = state_;
        change(state_);
        if (stateChangeCallback_) reports_.emplace_back(std::move(before), state_);
    }
    wake_.notify_all();
    if (deliver) deliverReports();
}

void AudioStreamTranscriber::deliverReports() {
    {
        std::lock_guard lock(mutex_);
        // One delivery at a time keeps the order; a change made by the callback itself is queued and
        // delivered by this same loop once the callback has returned.
        if (delivering_ || reports_.empty()) return;
        delivering_ = true;
    }
    while (true) {
        std::pair<State, State> report;
        {
            std::lock_guard lock(mutex_);
            if (reports_.empty()) {
                delivering_ = false; // in the same hold as the check, so no report is left behind
                return;
            }
            report = std::move(reports_.front());
            reports_.pop_front();
        }
        // If the callback throws, the flag is cleared so a later change can start delivery again;
        // the reports not yet delivered stay queued and the exception goes to the thread that was
        // delivering.
        try {
            stateChangeCallback_(report.first, report.second);
        } catch (...) {
            std::lock_guard lock(mutex_);
            delivering_ = false;
            throw;
        }
    }
}

// The deadline is fixed once, so wake-ups for reports do not extend the pause: after delivering,
// the wait resumes for whatever remains of the same deadline.
void AudioStreamTranscriber::pause(double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    while (state_.isRecording) {
        // Reports queued by the capture thread wake the loop, which delivers them.
        const bool woken = wake_.wait_until(lock, deadline,
                                            [&] { return !state_.isRecording || (!reports_.empty() && !delivering_); });
        // A timeout or the end of recording ends the pause.
        if (!woken || !state_.isRecording) return;
        lock.unlock();
        // Delivered with the lock released, because deliverReports takes the lock itself and the
        // callback must run without it.
        deliverReports();
        lock.lock();
    }
}

void AudioStreamTranscriber::startStreamTranscription() {
    // Returns at once while already recording, so a second call does not start a second loop.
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
    // The capture callback holds only a weak pointer, so capture does not keep the transcriber
    // alive, and a buffer arriving after it is gone changes nothing.
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    try {
        // Each captured buffer only refreshes bufferEnergy from the processor's relative energy;
        // the samples passed in are not read.
        audioProcessor_->startLiveCapture(std::nullopt, [weak](const std::vector<float> &) {
            if (auto self = weak.lock()) {
                const auto energy = self->audioProcessor_->relativeEnergy();
                // Delivered by the loop: the callback must not run on (and so never stop) the capture thread.
                self->modifyState([&](State &s) { s.bufferEnergy = energy; }, false);
            }
        });
    } catch (...) {
        // If capture cannot start, recording is marked stopped again before rethrowing, so a later
        // call can try again.
        modifyState([](State &s) { s.isRecording = false; });
        throw;
    }
    Logging::info("Realtime transcription has started");
    // Runs on the calling thread until isRecording is cleared; each pass either transcribes or
    // pauses for 0.1 s.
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
    deliverReports(); // what the capture thread changed last
}

void AudioStreamTranscriber::stopStreamTranscription() {
    // Clearing the flag first wakes a pausing loop through modifyState's notify, so the loop ends
    // after its running pass.
    modifyState([](State &s) { s.isRecording = false; });
    audioProcessor_->stopLiveCapture();
    deliverReports(); // the capture thread's last changes
    Logging::info("Realtime transcription has ended");
}

// When the new text has fewer code points than the shown one and the fallback count is unchanged,
// the shown text is kept in unconfirmedText before it is replaced; a changed count is only logged.
// Example: shown "hello world" (11), progress "hi" (2), fallbacks 0 both times, so "hello world"
// is appended.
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
    // Text and fallback count are set in two separate changes, so the callback receives two
    // reports.
    modifyState([&](State &s) { s.currentText = progress.text; });
    modifyState([&](State &s) { s.currentFallbacks = fallbacks; });
}

void AudioStreamTranscriber::processNewAudio() {
    const auto samples = audioProcessor_->audioSamples();
    const State current = state();
    // New audio is measured against the buffer size of the last transcribed pass: with
    // lastBufferSize 32000 and 50000 samples now, newSeconds is 18000 / 16000 = 1.125 and a pass
    // runs; exactly 1.0 s, or fewer samples than before, only waits.
    const float newSeconds = float(int64_t(samples.size()) - current.lastBufferSize) / 16000.0f;
    // Shows the placeholder only while no text is shown, then sleeps 0.1 s, delivering reports
    // meanwhile.
    auto waitForSpeech = [&] {
        if (state().currentText.empty()) modifyState([](State &s) { s.currentText = "Waiting for speech..."; });
        pause(0.1);
    };
    if (!(newSeconds > 1.0f)) {
        waitForSpeech();
        return;
    }
    // With VAD on, silence skips the pass without moving lastBufferSize, so that audio still
    // counts toward the next check.
    if (useVAD_) {
        const auto energy = audioProcessor_->relativeEnergy();
        if (!AudioProcessor::isVoiceDetected(energy, newSeconds, silenceThreshold_)) {
            Logging::debug("No voice detected, skipping transcribe");
            waitForSpeech();
            return;
        }
    }
    // Set before transcribing, so the next pass measures new audio from this buffer's size however
    // long decoding takes.
    modifyState([&](State &s) { s.lastBufferSize = int64_t(samples.size()); });
    const auto result = transcribeSamples(samples);
    // Progress text and the texts kept during decoding belong only to this pass; the result's
    // segments take their place.
    modifyState([](State &s) { s.currentText.clear(); });
    modifyState([](State &s) { s.unconfirmedText.clear(); });

    const auto segments = result->segments();
    // All but the last `required` segments are confirmed: with required 2 and 5 segments, the
    // first 3 are confirmed and the last 2 stay unconfirmed; a negative setting counts as 0 and
    // confirms all.
    const auto required = size_t(std::max<int64_t>(0, requiredSegmentsForConfirmation_));
    if (segments.size() > required) {
        const std::vector<TranscriptionSegment> toConfirm(segments.begin(), segments.end() - long(required));
        const std::vector<TranscriptionSegment> remaining(segments.end() - long(required), segments.end());
        // The run is confirmed only if it ends past the stored end, so a pass that re-decodes
        // already confirmed audio adds nothing; the new end then clips the next pass's decoding.
        if (!toConfirm.empty() && toConfirm.back().end > state().lastConfirmedSegmentEndSeconds) {
            modifyState([&](State &s) { s.lastConfirmedSegmentEndSeconds = toConfirm.back().end; });
            const auto confirmed = state().confirmedSegments;
            // A run already present as a contiguous sequence in the confirmed list is not appended
            // a second time.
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
        // With no more segments than required, nothing is confirmed this pass.
        modifyState([&](State &s) { s.unconfirmedSegments = segments; });
    }
}

std::optional<bool> AudioStreamTranscriber::earlyStopDecision(const TranscriptionProgress &progress,
                                                              const DecodingOptions &options,
                                                              int64_t compressionCheckWindow) {
    // Example: window 60 and 100 tokens means the ratio is taken over tokens 40 to 99; with 60
    // tokens or fewer there is no compression test.
    const auto window = size_t(std::max<int64_t>(0, compressionCheckWindow));
    // Without a compression threshold there is nothing to compare the ratio with: no test.
    if (options.compressionRatioThreshold && progress.tokens.size() > window) {
        const std::span<const int64_t> last(progress.tokens.data() + (progress.tokens.size() - window), window);
        if (TextUtilities::compressionRatio(last) > *options.compressionRatioThreshold) return false;
    }
    // A low average log-probability also gives false, tested only when both values are present;
    // otherwise there is no decision.
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold) return false;
    return std::nullopt;
}

// Works on a copy of the options whose clip timestamp starts decoding at the end of the last
// confirmed segment.
std::shared_ptr<TranscriptionResult> AudioStreamTranscriber::transcribeSamples(const std::vector<float> &samples) {
    DecodingOptions options = decodingOptions_;
    options.clipTimestamps = {state().lastConfirmedSegmentEndSeconds};
    std::weak_ptr<AudioStreamTranscriber> weak = weak_from_this();
    const int64_t window = compressionCheckWindow_;
    // The progress callback holds only a weak pointer plus copies of the options and window, so
    // the early-stop decision does not need the transcriber to still exist.
    return transcribeTask_->run(samples, options, [weak, options, window](const TranscriptionProgress &progress) {
        if (auto self = weak.lock()) self->applyProgress(progress);
        return earlyStopDecision(progress, options, window);
    });
}

} // namespace murmelo
