// Microphone capture of the audio stage.
#include "Murmelo/Audio/AudioProcessor.h"

#include "Murmelo/Audio/AudioSampleStream.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Logging.h"
#include "platform/media/AudioInput.h"
#include "platform/media/MediaError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmelo {

using platform::media::AudioBuffer;
using platform::media::AudioConverter;
using platform::media::AudioFormat;
using platform::media::AudioInput;
using platform::media::MediaError;
using ventrix::Logging;

AudioProcessor::AudioProcessor(std::shared_ptr<platform::media::AudioInputBackend> backend) : backend_(std::move(backend)) {}

// The engine is moved out under the control lock and stopped only after that lock is released.
AudioProcessor::~AudioProcessor() {
    // Capture stops before the processor goes: the worker must not deliver into a dead object.
    std::unique_ptr<AudioInput> engine;
    {
        std::lock_guard guard(controlLock_);
        engine = std::move(audioEngine_);
    }
    if (engine) engine->stop();
}

std::shared_ptr<platform::media::AudioInputBackend> AudioProcessor::backend() const {
    // Without an injected backend, every call falls back to the system backend, which is looked up
    // again each time.
    return backend_ ? backend_ : platform::media::AudioInputBackend::system();
}

std::vector<AudioDevice> AudioProcessor::getAudioDevices(const std::shared_ptr<platform::media::AudioInputBackend> &backend) {
    std::vector<AudioDevice> devices;
    auto source = backend ? backend : platform::media::AudioInputBackend::system();
    for (const auto &device : source->devices()) {
        // Output-only devices, those with zero input channels, are left out.
        if (device.inputChannels > 0) devices.push_back({device.id, device.name});
    }
    return devices;
}

bool AudioProcessor::requestRecordPermission() { return AudioInput::requestPermission(); }

std::unique_ptr<AudioInput> AudioProcessor::setupEngine(std::optional<uint32_t> inputDeviceId) {
    auto source = backend();
    const auto devices = source->devices();
    // With no device given, the backend's default is used; if that is absent too, the search below
    // finds nothing and raises the "no microphone" error.
    const std::optional<uint32_t> device = inputDeviceId ? inputDeviceId : source->defaultDevice();
    // A chosen device that is gone is an error the user must see: recording the default device
    // instead would capture the wrong microphone without a word.
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto &d) { return device && d.id == *device; });
    if (found == devices.end()) {
        if (inputDeviceId) throw WhisperError::microphoneUnavailable(fmt::format("The selected microphone (device {}) is not available.", *inputDeviceId));
        throw WhisperError::microphoneUnavailable("No microphone is available. Connect one and try again.");
    }
    // Capture opens at the device's own rate with at most two channels, which are then converted
    // to 16 kHz mono. For example, a 4-channel 48 kHz device opens as 48 kHz stereo.
    const AudioFormat nodeFormat{found->defaultSampleRate, std::min(found->inputChannels, 2)};
    if (!nodeFormat.isValid()) throw WhisperError::audioProcessingFailed("Failed to create node format");
    // The converter is held in a shared optional so that the capture callback can rebuild it in
    // place when a buffer arrives in another format. The callback's copy of the pointer keeps it
    // alive while capture runs.
    auto converter = std::make_shared<std::optional<AudioConverter>>();
    try {
        converter->emplace(nodeFormat, AudioFormat{sampleRate, 1});
    } catch (const MediaError &) {
        throw WhisperError::audioProcessingFailed("Failed to create audio converter");
    }
    const int64_t requested = minBufferLength_.load();
    // A non-positive minimum buffer length falls back to 1600 frames per buffer; larger values are
    // clamped into the range of uint32_t.
    const uint32_t framesPerBuffer = uint32_t(std::clamp<int64_t>(requested > 0 ? requested : 1600, 1, std::numeric_limits<uint32_t>::max()));

    auto engine = std::make_unique<AudioInput>(source);
    AudioProcessor *self = this;
    try {
        // The processor stops capture (joining this worker) before it is destroyed, so the worker
        // never sees it gone.
        engine->start(*device, framesPerBuffer, [self, converter](const AudioBuffer &buffer) {
            auto &current = *converter;
            // A change of buffer format replaces the converter, and the old converter's filter
            // state is discarded with it.
            if (!(buffer.format() == current->inputFormat())) current.emplace(buffer.format(), AudioFormat{sampleRate, 1});
            self->handleCapturedBuffer(buffer, *current);
        });
    } catch (const MediaError &error) {
        // A device that is unavailable when starting becomes microphoneUnavailable; every other
        // media error propagates unchanged.
        if (error.kind() == MediaError::Kind::deviceUnavailable) throw WhisperError::microphoneUnavailable(error.what());
        throw;
    }
    return engine;
}

void AudioProcessor::handleCapturedBuffer(const AudioBuffer &buffer, AudioConverter &converter) {
    std::vector<float> samples;
    // Audio that is already 16 kHz mono is copied straight from channel 0 and skips the converter.
    if (buffer.format().sampleRate == sampleRate && buffer.format().channelCount == 1) {
        samples.assign(buffer.channel(0), buffer.channel(0) + buffer.frameLength());
    } else {
        try {
            // A live stream: the converter keeps its filter state from buffer to buffer, so the
            // pieces join without the edges a flush per buffer would leave.
            const double expected = double(buffer.frameLength()) * sampleRate / buffer.format().sampleRate;
            AudioBuffer converted(converter.outputFormat(), uint32_t(std::ceil(expected)) + 64);
            converter.convert(buffer, converted, false);
            samples.assign(converted.channel(0), converted.channel(0) + converted.frameLength());
        } catch (const std::exception &error) {
            // A failed conversion drops only this buffer; capture continues with the next one.
            Logging::error(std::string("Failed to resample buffer: ") + error.what());
            return;
        }
    }
    // Suppression zeroes the samples after conversion. The silent buffer keeps its normal length
    // and is stored and measured like real input.
    if (inputSuppressed_.load()) std::fill(samples.begin(), samples.end(), 0.0f);
    processBuffer(std::move(samples));
}

void AudioProcessor::processBuffer(std::vector<float> samples) {
    // Non-finite samples are zeroed before the energy is measured, so a NaN cannot reach the
    // stored energies or the reference below.
    zeroNonFiniteSamples(samples);
    const auto [avg, largest, smallest] = calculateEnergy(samples);
    BufferCallback callback;
    AudioEnergy entry;
    size_t total = 0;
    {
        std::lock_guard guard(storeLock_);
        float reference = std::numeric_limits<float>::infinity();
        // The reference is the quietest RMS among the last 20 stored buffers. With 25 entries, for
        // example, indices 5 to 24 are scanned.
        const size_t from = audioEnergy_.size() > 20 ? audioEnergy_.size() - 20 : 0;
        for (size_t i = from; i < audioEnergy_.size(); ++i) reference = std::min(reference, audioEnergy_[i].avg);
        // Against an infinite reference (the first buffer) the quotient is not a number: 0.
        entry = {calculateRelativeEnergy(samples, reference), avg, largest, smallest};
        audioSamples_.insert(audioSamples_.end(), samples.begin(), samples.end());
        audioEnergy_.push_back(entry);
        total = audioSamples_.size();
        // The callback is copied under the lock and called outside it. A callback that reads the
        // samples or replaces itself therefore does not block on storeLock_, which it would
        // otherwise try to take again.
        callback = audioBufferCallback_;
    }
    if (callback) callback(samples);
    // Debug output appears only when the total sample count is an exact multiple of
    // minBufferLength × relativeEnergyWindow. With the defaults, that is every 1600 × 20 = 32000
    // samples, provided the buffers land exactly on that count.
    const int64_t period = minBufferLength_.load() * relativeEnergyWindow_.load();
    if (period > 0 && total % size_t(period) == 0 && Logging::shouldLog(Logging::LogLevel::debug)) {
        Logging::debug(fmt::format("Current audio size: {} samples, most recent buffer: {} samples, most recent energy: (rel: {}, avg: {}, max: {}, min: {})",
                                   total, samples.size(), entry.rel, entry.avg, entry.max, entry.min));
    }
}

std::vector<float> AudioProcessor::audioSamples() const {
    std::lock_guard guard(storeLock_);
    // The caller gets a copy, which later buffers do not change.
    return audioSamples_;
}

std::vector<AudioEnergy> AudioProcessor::audioEnergy() const {
    std::lock_guard guard(storeLock_);
    return audioEnergy_;
}

std::vector<float> AudioProcessor::relativeEnergy() const {
    std::lock_guard guard(storeLock_);
    std::vector<float> values;
    values.reserve(audioEnergy_.size());
    for (const auto &entry : audioEnergy_) values.push_back(entry.rel);
    return values;
}

void AudioProcessor::trimBufferedSamples(int64_t keep) {
    std::lock_guard guard(storeLock_);
    if (keep < 0) keep = 0;
    // The oldest samples are dropped; for example, with 50000 stored and keep 16000, the first
    // 34000 are erased. The energy list is left as it is.
    if (int64_t(audioSamples_.size()) > keep) audioSamples_.erase(audioSamples_.begin(), audioSamples_.end() - keep);
}

AudioProcessing::BufferCallback AudioProcessor::audioBufferCallback() const {
    std::lock_guard guard(storeLock_);
    return audioBufferCallback_;
}

void AudioProcessor::setAudioBufferCallback(BufferCallback callback) {
    std::lock_guard guard(storeLock_);
    audioBufferCallback_ = std::move(callback);
}

std::optional<uint32_t> AudioProcessor::lastInputDevice() const {
    std::lock_guard guard(controlLock_);
    return lastInputDevice_;
}

bool AudioProcessor::isCapturing() const {
    std::lock_guard guard(controlLock_);
    // A paused engine still counts as capturing, because the engine object still exists.
    return audioEngine_ != nullptr;
}

void AudioProcessor::startLiveCapture(std::optional<uint32_t> inputDeviceId, BufferCallback callback) {
    std::lock_guard control(controlLock_);
    // A running capture is stopped before the next one opens a device (possibly the same one).
    if (audioEngine_) {
        audioEngine_->stop();
        audioEngine_.reset();
    }
    {
        // The previous capture's samples and energies are cleared, and the new callback is
        // installed before the engine starts, so the first buffer already reaches it.
        std::lock_guard guard(storeLock_);
        audioSamples_.clear();
        audioEnergy_.clear();
        audioBufferCallback_ = callback;
    }
    try {
        audioEngine_ = setupEngine(inputDeviceId);
    } catch (...) {
        // On failure the callback is removed again; the stored samples stay cleared.
        setAudioBufferCallback(nullptr);
        throw;
    }
    // The request is recorded as given (empty for the default device), and resumeLiveCapture
    // compares against this value.
    lastInputDevice_ = inputDeviceId;
}

std::shared_ptr<AudioSampleStream> AudioProcessor::startLiveCaptureStream(std::optional<uint32_t> inputDeviceId) {
    auto stream = std::make_shared<AudioSampleStream>();
    // The stream holds only a weak reference, so its termination stops capture only while the
    // processor exists and never keeps it alive. weak_from_this is empty unless a shared_ptr owns
    // the processor, and in that case termination does nothing.
    std::weak_ptr<AudioProcessor> weakSelf = weak_from_this();
    stream->setTerminationAction([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->setAudioBufferCallback(nullptr);
            self->stopLiveCapture();
        }
    });
    try {
        startLiveCapture(inputDeviceId, stream->sink());
    } catch (...) {
        // Set-up errors end the stream with the error instead of throwing, and the stream is still
        // returned.
        stream->finish(std::current_exception());
    }
    return stream;
}

void AudioProcessor::pauseLiveCapture() {
    std::lock_guard control(controlLock_);
    // Pausing keeps the engine, so that a resume with the same device continues it; with no engine
    // it does nothing.
    if (audioEngine_) audioEngine_->pause();
}

void AudioProcessor::stopLiveCapture() {
    std::lock_guard control(controlLock_);
    if (!audioEngine_) return;
    audioEngine_->stop();
    audioEngine_.reset();
}

void AudioProcessor::resumeLiveCapture(std::optional<uint32_t> inputDeviceId, BufferCallback callback) {
    std::lock_guard control(controlLock_);
    // The comparison uses the requested id. An empty id after capture on an explicit device
    // therefore counts as another device, even if it is the default.
    if (inputDeviceId == lastInputDevice_) {
        // With the same device and no engine (after stop), nothing restarts.
        if (audioEngine_) audioEngine_->resume();
    } else {
        // Another device: the current capture is stopped before the new one starts, and the new
        // device is remembered so that the next resume compares against it.
        if (audioEngine_) {
            audioEngine_->stop();
            audioEngine_.reset();
        }
        // If set-up throws here, the old engine is already gone and lastInputDevice_ keeps the old
        // id.
        audioEngine_ = setupEngine(inputDeviceId);
        lastInputDevice_ = inputDeviceId;
    }
    // An empty callback keeps the current one, and resuming never clears the stored samples.
    if (callback) {
        std::lock_guard guard(storeLock_);
        audioBufferCallback_ = std::move(callback);
    }
}

} // namespace murmelo
