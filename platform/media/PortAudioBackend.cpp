/*
 * Captures microphone audio through PortAudio behind the AudioInputBackend interface. One
 * process-wide mutex serializes every PortAudio call; each backend initializes the library, lists
 * input-capable devices and opens mono or stereo float streams whose frames reach the caller's
 * callback from PortAudio's thread. AudioInputBackend::system hands the same backend to all
 * current holders.
 */
#include "platform/media/PortAudioBackend.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <mutex>

#include <portaudio.h>

namespace platform::media {

namespace {

// PortAudio keeps one global state; Pa_Initialize/Pa_Terminate are counted by PortAudio itself,
// but calls must not overlap.
std::mutex &portAudioLock() {
    static std::mutex lock;
    return lock;
}

class PortAudioStream final : public AudioInputStream {
public:
    PortAudioStream(PaStream *stream, AudioFormat format, RealtimeCaptureCallback callback, void *context)
        : stream_(stream), format_(format), callback_(callback), context_(context) {}
    ~PortAudioStream() override {
        // When opening fails, the stream is destroyed while open still holds the lock and before
        // it has a handle; returning before locking avoids taking the non-recursive mutex twice.
        if (stream_ == nullptr) return;
        std::lock_guard guard(portAudioLock());
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }

    /// PortAudio needs the stream object (its callback's context) before it hands out the handle.
    void adopt(PaStream *stream) { stream_ = stream; }

    AudioFormat format() const override { return format_; }

    void start() override {
        std::lock_guard guard(portAudioLock());
        // Starting a stream that is already running does nothing, so start can be called
        // repeatedly.
        if (Pa_IsStreamActive(stream_) == 1) return;
        const PaError status = Pa_StartStream(stream_);
        if (status != paNoError) {
            throw MediaError(MediaError::Kind::captureFailed, std::string("The microphone could not be started: ") + Pa_GetErrorText(status));
        }
    }

    void stop() override {
        std::lock_guard guard(portAudioLock());
        if (Pa_IsStreamStopped(stream_) == 1) return;
        Pa_StopStream(stream_);
    }

    // Runs on PortAudio's audio thread with `self` being the stream given to Pa_OpenStream; it
    // only forwards the interleaved float frames and always tells PortAudio to continue.
    static int deliver(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
                       void *self) {
        auto *stream = static_cast<PortAudioStream *>(self);
        if (input != nullptr) stream->callback_(stream->context_, static_cast<const float *>(input), uint32_t(frames));
        return paContinue;
    }

private:
    PaStream *stream_;
    AudioFormat format_;
    RealtimeCaptureCallback callback_;
    void *context_;
};

} // namespace

PortAudioBackend::PortAudioBackend() {
    std::lock_guard guard(portAudioLock());
    // A failed initialization is recorded rather than thrown: the backend then lists no devices,
    // has no default and refuses to open.
    initialized_ = Pa_Initialize() == paNoError;
}

PortAudioBackend::~PortAudioBackend() {
    std::lock_guard guard(portAudioLock());
    if (initialized_) Pa_Terminate();
}

std::vector<AudioInputDevice> PortAudioBackend::devices() {
    std::vector<AudioInputDevice> result;
    std::lock_guard guard(portAudioLock());
    if (!initialized_) return result;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        // Output-only devices have no input channels and are skipped; the device id is PortAudio's
        // own index.
        if (info == nullptr || info->maxInputChannels <= 0) continue;
        result.push_back({uint32_t(index), info->name ? info->name : "", info->maxInputChannels, info->defaultSampleRate});
    }
    return result;
}

std::optional<uint32_t> PortAudioBackend::defaultDevice() {
    std::lock_guard guard(portAudioLock());
    if (!initialized_) return std::nullopt;
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    return uint32_t(index);
}

std::unique_ptr<AudioInputStream> PortAudioBackend::open(uint32_t device, uint32_t framesPerBuffer, RealtimeCaptureCallback callback,
                                                         void *context) {
    std::unique_lock guard(portAudioLock());
    // The index is checked against the device count before it is looked up.
    const PaDeviceInfo *info = initialized_ && device < uint32_t(Pa_GetDeviceCount()) ? Pa_GetDeviceInfo(PaDeviceIndex(device)) : nullptr;
    if (info == nullptr || info->maxInputChannels <= 0) {
        throw MediaError(MediaError::Kind::deviceUnavailable, "The input device is not available.");
    }
    PaStreamParameters parameters{};
    parameters.device = PaDeviceIndex(device);
    // A device with six inputs captures two channels; a mono microphone captures one.
    parameters.channelCount = std::min(info->maxInputChannels, 2);
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowInputLatency;
    const AudioFormat format{info->defaultSampleRate, parameters.channelCount};
    // Made without a handle, so that if Pa_OpenStream fails its destructor closes nothing.
    auto stream = std::make_unique<PortAudioStream>(nullptr, format, callback, context);
    PaStream *handle = nullptr;
    const PaError status = Pa_OpenStream(&handle, &parameters, nullptr, info->defaultSampleRate, framesPerBuffer, paClipOff,
                                         &PortAudioStream::deliver, stream.get());
    if (status != paNoError) {
        throw MediaError(MediaError::Kind::deviceUnavailable, std::string("The input device could not be opened: ") + Pa_GetErrorText(status));
    }
    // Only the library calls need the lock; adopting the handle touches the stream object alone.
    guard.unlock();
    stream->adopt(handle);
    return stream;
}

std::shared_ptr<AudioInputBackend> AudioInputBackend::system() {
    // Holds the backend weakly: while any caller keeps a pointer, every call returns that same
    // backend, and once the last one is released PortAudio is terminated and the next call
    // initializes a new backend.
    static std::weak_ptr<AudioInputBackend> shared;
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto backend = shared.lock();
    if (!backend) {
        backend = std::make_shared<PortAudioBackend>();
        shared = backend;
    }
    return backend;
}

} // namespace platform::media
