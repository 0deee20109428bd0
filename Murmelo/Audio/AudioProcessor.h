#pragma once

#include "Murmelo/Audio/AudioDevice.h"
#include "Murmelo/Audio/AudioEnergy.h"
#include "Murmelo/Audio/AudioProcessing.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioInputBackend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>

namespace platform::media {
class AudioInput;
}

namespace murmelo {

class IncrementalAudioStream;
class VoiceActivityDetector;

/// The engine's default audio stage: file loading and resampling to 16 kHz mono, model windows,
/// microphone capture with per-buffer energy, and the energy helpers of voice detection.
///
/// Capture: buffers arrive on the capture worker thread (never the real-time thread), are
/// converted to 16 kHz mono and appended to the sample store, which is guarded by a lock: readers
/// on other threads always see whole buffers. Create capture-capable processors with
/// `std::make_shared`, so that a capture stream can refer to its processor without keeping it alive.
class AudioProcessor : public AudioProcessing, public std::enable_shared_from_this<AudioProcessor> {
public:
    using ChannelMode = AudioInputOptions::ChannelMode;
    using AudioBuffer = platform::media::AudioBuffer;
    using AudioFile = platform::media::AudioFile;

    /// Frames per read when a file is converted piece by piece: 30 seconds at 44.1 kHz.
    static constexpr uint32_t defaultReadSize = 1'323'000;
    static constexpr double sampleRate = 16000.0;

    explicit AudioProcessor(std::shared_ptr<platform::media::AudioInputBackend> backend = nullptr);
    ~AudioProcessor() override;

    // ---- files ------------------------------------------------------------------------------

    /// A time range of a file as one 16 kHz mono buffer. Throws WhisperError(loadAudioFailed).
    static AudioBuffer loadAudio(const std::string &path, const ChannelMode &channelMode, std::optional<double> startTime = std::nullopt,
                                 std::optional<double> endTime = std::nullopt, std::optional<uint32_t> readSize = std::nullopt);
    /// The same on an open file (several reads share one open file).
    static AudioBuffer loadAudio(AudioFile &file, const ChannelMode &channelMode, std::optional<double> startTime = std::nullopt,
                                 std::optional<double> endTime = std::nullopt, std::optional<uint32_t> readSize = std::nullopt);
    /// A time range of a file as samples, read in pieces of 600 seconds.
    static std::vector<float> loadAudioAsFloatArray(const std::string &path, const ChannelMode &channelMode,
                                                    std::optional<double> startTime = std::nullopt,
                                                    std::optional<double> endTime = std::nullopt);
    /// The whole file, all channels summed.
    static AudioBuffer loadAudioAsync(const std::string &path);
    /// Several whole files at once, one result per path in path order; failures are results.
    static std::vector<AudioLoadResult> loadAudioFileTask(const std::vector<std::string> &paths, const ChannelMode &channelMode);
    /// A long file in chunks cut at quiet points while it is being read (see IncrementalAudioStream).
    static std::unique_ptr<IncrementalAudioStream> loadAudioIncrementally(const std::string &path, const ChannelMode &channelMode,
                                                                          double chunkDurationSeconds, int64_t maxBufferedChunks,
                                                                          int64_t maxChunkLength,
                                                                          std::shared_ptr<const VoiceActivityDetector> detector);

    /// Throws WhisperError(loadAudioFailed) unless `path` names a file: `missingText` followed by the
    /// path when nothing is there, and a text that says so when it is a folder or another kind of
    /// entry that holds no audio.
    static void requireAudioFile(const std::string &path, std::string_view missingText);

    /// The first channel's samples, copied in blocks of `blockSize`; each copied block of the
    /// buffer is cleared (the buffer is not read again).
    static std::vector<float> convertBufferToArray(AudioBuffer &buffer, size_t blockSize = 1024);
    /// One channel, or a mix of channels brought back to the loudness of the loudest one.
    static std::optional<AudioBuffer> convertToMono(const AudioBuffer &buffer, const ChannelMode &channelMode);
    /// `frameCount` frames (the rest of the file when absent) from the file's position, mixed to
    /// mono and converted to `targetRate`, in reads of `readSize` frames.
    static std::optional<AudioBuffer> resampleAudio(AudioFile &file, double targetRate, int targetChannels, const ChannelMode &channelMode,
                                                    std::optional<uint32_t> frameCount, uint32_t readSize);
    static std::optional<AudioBuffer> resampleAudio(const AudioBuffer &buffer, double targetRate, int targetChannels);
    /// Converts a whole buffer with `converter`. Throws WhisperError(audioProcessingFailed).
    static AudioBuffer resampleBuffer(const AudioBuffer &buffer, platform::media::AudioConverter &converter);
    /// `frames` frames from the file's position, in its processing format.
    static AudioBuffer readFrames(AudioFile &file, uint32_t frames);

    /// Appends `count` frames of `source` from `startFrame` to `destination` (logging why not).
    static bool appendContents(AudioBuffer &destination, const AudioBuffer &source, int64_t startFrame, uint32_t count);

    // ---- samples ----------------------------------------------------------------------------

    /// Whether any sample is NaN or infinite.
    static bool hasNonFiniteSamples(std::span<const float> samples);
    /// Makes every NaN or infinite sample 0 (silence), where audio enters the engine: one such
    /// sample would otherwise spread through the resampler's filter, the energies and the mel
    /// spectrogram and leave the models nothing to recognise. Returns how many were replaced.
    static size_t zeroNonFiniteSamples(std::span<float> samples);

    // ---- windows ----------------------------------------------------------------------------

    static std::optional<platform::ml::MLMultiArray> padOrTrimAudio(std::span<const float> samples, int64_t startIndex, int64_t length);

    // ---- energy -----------------------------------------------------------------------------

    static float calculateAverageEnergy(std::span<const float> samples);
    /// (RMS, largest absolute value, smallest absolute value).
    static std::tuple<float, float, float> calculateEnergy(std::span<const float> samples);
    static float calculateRelativeEnergy(std::span<const float> samples, std::optional<float> reference);
    static std::vector<bool> calculateVoiceActivityInChunks(std::span<const float> samples, int64_t frameCount, int64_t frameLength,
                                                            int64_t frameOverlap, float energyThreshold);
    static bool isVoiceDetected(std::span<const float> energies, float nextBufferInSeconds, float silenceThreshold);
    /// The voiced stretches of the samples by the default energy detector.
    static std::vector<std::pair<int64_t, int64_t>> calculateNonSilentChunks(std::span<const float> samples);

    // ---- devices and permission -------------------------------------------------------------

    /// Input devices with at least one input channel, in the system's order.
    static std::vector<AudioDevice> getAudioDevices(const std::shared_ptr<platform::media::AudioInputBackend> &backend = nullptr);
    /// Always granted on Linux.
    static bool requestRecordPermission();

    // ---- capture (AudioProcessing) ----------------------------------------------------------

    std::optional<platform::ml::MLMultiArray> padOrTrimAudio(const std::vector<float> &samples, int64_t startIndex,
                                                             int64_t length) const override;
    std::vector<float> audioSamples() const override;
    void trimBufferedSamples(int64_t keep) override;
    std::vector<float> relativeEnergy() const override;
    int64_t relativeEnergyWindow() const override { return relativeEnergyWindow_.load(); }
    void setRelativeEnergyWindow(int64_t window) override { relativeEnergyWindow_.store(window); }
    void startLiveCapture(std::optional<uint32_t> inputDeviceId = std::nullopt, BufferCallback callback = nullptr) override;
    std::shared_ptr<AudioSampleStream> startLiveCaptureStream(std::optional<uint32_t> inputDeviceId = std::nullopt) override;
    void pauseLiveCapture() override;
    void stopLiveCapture() override;
    void resumeLiveCapture(std::optional<uint32_t> inputDeviceId = std::nullopt, BufferCallback callback = nullptr) override;

    std::vector<AudioEnergy> audioEnergy() const;
    std::optional<uint32_t> lastInputDevice() const;
    bool isCapturing() const;
    int64_t minBufferLength() const { return minBufferLength_.load(); }
    void setMinBufferLength(int64_t frames) { minBufferLength_.store(frames); }
    bool isInputSuppressed() const { return inputSuppressed_.load(); }
    /// Replaces captured buffers with silence (they still count) while set.
    void setInputSuppressed(bool suppressed) { inputSuppressed_.store(suppressed); }
    BufferCallback audioBufferCallback() const;
    void setAudioBufferCallback(BufferCallback callback);

    /// Records one converted buffer: samples, energy, callback.
    void processBuffer(std::vector<float> samples);

private:
    std::unique_ptr<platform::media::AudioInput> setupEngine(std::optional<uint32_t> inputDeviceId);
    void handleCapturedBuffer(const AudioBuffer &buffer, platform::media::AudioConverter &converter);
    std::shared_ptr<platform::media::AudioInputBackend> backend() const;

    std::shared_ptr<platform::media::AudioInputBackend> backend_;

    // Capture control: start, stop, pause and resume run one at a time.
    mutable std::mutex controlLock_;
    std::unique_ptr<platform::media::AudioInput> audioEngine_;
    std::optional<uint32_t> lastInputDevice_;

    // What the capture worker writes and others read.
    mutable std::mutex storeLock_;
    std::vector<float> audioSamples_;
    std::vector<AudioEnergy> audioEnergy_;
    BufferCallback audioBufferCallback_;

    std::atomic<int64_t> relativeEnergyWindow_{20};
    std::atomic<int64_t> minBufferLength_{1600};
    std::atomic<bool> inputSuppressed_{false};
};

} // namespace murmelo
