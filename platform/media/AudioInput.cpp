/*
 * Runs capture across two threads. `start` checks the device, opens the backend stream, sizes the
 * ring from the stream's format, starts the worker, then starts the stream. `capture` runs on the
 * real-time thread, pushes interleaved floats into the ring and bumps `signal_`. `work` drains
 * whole blocks, deinterleaves them and calls the handler. `stop` stops the stream first, then
 * wakes and joins the worker before releasing the stream and ring.
 */
#include "platform/media/AudioInput.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <vector>

namespace platform::media {

AudioInput::AudioInput(std::shared_ptr<AudioInputBackend> backend) : backend_(std::move(backend)) {}

AudioInput::~AudioInput() { stop(); }

void AudioInput::start(std::optional<uint32_t> device, uint32_t framesPerBuffer, BufferHandler handler) {
    // The old worker and callback must be gone before their members are replaced.
    stop();
    if (framesPerBuffer == 0) throw MediaError(MediaError::Kind::captureFailed, "The capture buffer size must be greater than 0.");
    const auto listed = backend_->devices();
    if (!device) device = backend_->defaultDevice();
    if (!device || std::none_of(listed.begin(), listed.end(), [&](const auto &d) { return d.id == *device; })) {
        throw MediaError(MediaError::Kind::deviceUnavailable, "The input device is not available.");
    }
    // A previous `stop` left this true, which would end the new worker after its first drain.
    stopping_ = false;
    handler_ = std::move(handler);
    framesPerBuffer_ = framesPerBuffer;
    // Opening first: until the stream exists the ring's size is unknown, and the callback cannot
    // run before `start()`.
    stream_ = backend_->open(*device, framesPerBuffer, &AudioInput::capture, this);
    format_ = stream_->format();
    device_ = device;
    // Ten seconds of room: the worker falls that far behind only when its handler stalls.
    const size_t seconds = std::max<size_t>(size_t(format_.sampleRate * 10), size_t(framesPerBuffer) * 4);
    ring_ = std::make_unique<AudioRingBuffer>(seconds * size_t(format_.channelCount));
    // The worker exists before the stream starts, so the first callback's signal has a waiter.
    worker_ = std::thread([this] { work(); });
    try {
        stream_->start();
    } catch (...) {
        stop();
        throw;
    }
}

void AudioInput::pause() {
    if (stream_) stream_->stop();
}

void AudioInput::resume() {
    if (stream_) stream_->start();
}

void AudioInput::stop() {
    if (!stream_) return;
    // Once `stop` returns the callback no longer touches `ring_`, so resetting it below is
    // allowed.
    stream_->stop();
    stopping_.store(true, std::memory_order_release);
    // The bump makes `wait` return even when no new frames arrived.
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one();
    if (worker_.joinable()) worker_.join();
    stream_.reset();
    ring_.reset();
    handler_ = nullptr;
    device_.reset();
}

void AudioInput::capture(void *context, const float *interleaved, uint32_t frames) noexcept {
    auto *self = static_cast<AudioInput *>(context);
    // When the ring is full the whole callback block is dropped and counted in frames.
    if (!self->ring_->write(interleaved, size_t(frames) * size_t(self->format_.channelCount))) {
        self->dropped_.fetch_add(frames, std::memory_order_relaxed);
    }
    self->signal_.fetch_add(1, std::memory_order_release);
    self->signal_.notify_one();
}

void AudioInput::work() {
    const int channels = format_.channelCount;
    const size_t blockFloats = size_t(framesPerBuffer_) * size_t(channels);
    std::vector<float> interleaved(blockFloats);
    AudioBuffer buffer(format_, framesPerBuffer_);
    // Read before draining: a bump between the drain and `wait` changes the value, so `wait`
    // returns at once and no wakeup is lost.
    uint32_t seen = signal_.load(std::memory_order_acquire);
    while (true) {
        // Only whole blocks are handed out; a shorter remainder is discarded with the ring at
        // `stop`.
        while (ring_->read(interleaved.data(), blockFloats)) {
            for (int c = 0; c < channels; ++c) {
                float *out = buffer.channel(c);
                for (uint32_t i = 0; i < framesPerBuffer_; ++i) out[i] = interleaved[size_t(i) * channels + c];
            }
            buffer.setFrameLength(framesPerBuffer_);
            if (handler_) handler_(buffer);
        }
        // Checked after draining, so every full block is delivered before `stop` returns.
        if (stopping_.load(std::memory_order_acquire)) return;
        signal_.wait(seen, std::memory_order_acquire);
        seen = signal_.load(std::memory_order_acquire);
    }
}

} // namespace platform::media
