#pragma once

#include "Murmelo/Audio/AudioLoadResult.h"
#include "Murmelo/Audio/AudioProcessorOutputType.h"
#include "Murmelo/Options/AudioInputOptions.h"
#include "platform/media/AudioBuffer.h"
#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class AudioSampleStream;

/// The engine's audio stage, replaceable through the engine configuration. It reads files as
/// 16 kHz mono samples, cuts model windows, and captures the microphone. The file and window
/// operations have default implementations (those of `AudioProcessor`); capture is the
/// implementer's own.
class AudioProcessing {
public:
    using BufferCallback = std::function<void(const std::vector<float> &samples)>;

    virtual ~AudioProcessing() = default;

    /// A file (or a time range of it) as one 16 kHz mono buffer.
    virtual platform::media::AudioBuffer loadAudioFile(const std::string &path, const AudioInputOptions::ChannelMode &channelMode,
                                                       std::optional<double> startTime = std::nullopt,
                                                       std::optional<double> endTime = std::nullopt,
                                                       std::optional<uint32_t> readSize = std::nullopt) const;
    /// Several files at once: one result per path, in the order of the paths. Never throws.
    virtual std::vector<AudioLoadResult> loadAudioFiles(const std::vector<std::string> &paths,
                                                        const AudioInputOptions::ChannelMode &channelMode) const;
    /// `length` samples from `startIndex`, zero-padded at the end; nothing when the start lies
    /// outside the samples.
    virtual std::optional<platform::ml::MLMultiArray> padOrTrimAudio(const std::vector<float> &samples, int64_t startIndex,
                                                                     int64_t length) const;
    /// The same window, as the stage's output type.
    virtual std::optional<AudioProcessorOutputType> padOrTrimSamples(const std::vector<float> &samples, int64_t startIndex,
                                                                     int64_t length) const;

    /// Every sample captured since the last start (a copy).
    virtual std::vector<float> audioSamples() const = 0;
    /// Keeps only the newest `keep` captured samples.
    virtual void trimBufferedSamples(int64_t keep) = 0;
    /// The relative energy of each captured buffer, oldest first.
    virtual std::vector<float> relativeEnergy() const = 0;
    virtual int64_t relativeEnergyWindow() const = 0;
    virtual void setRelativeEnergyWindow(int64_t window) = 0;

    /// Starts capture on `inputDeviceId` (the default device when absent); `callback` receives each
    /// converted buffer. Throws WhisperError(microphoneUnavailable) when there is no such device.
    virtual void startLiveCapture(std::optional<uint32_t> inputDeviceId = std::nullopt, BufferCallback callback = nullptr) = 0;
    /// Starts capture and returns the buffers as a stream; set-up errors end the stream.
    virtual std::shared_ptr<AudioSampleStream> startLiveCaptureStream(std::optional<uint32_t> inputDeviceId = std::nullopt) = 0;
    virtual void pauseLiveCapture() = 0;
    virtual void stopLiveCapture() = 0;
    virtual void resumeLiveCapture(std::optional<uint32_t> inputDeviceId = std::nullopt, BufferCallback callback = nullptr) = 0;
};

} // namespace murmelo
