/*
 * Gives the file and window operations of the audio stage their default behaviour by passing each
 * call to the static functions of AudioProcessor. An implementer that overrides only the capture
 * methods therefore reads files and cuts windows the same way as the default stage.
 * padOrTrimSamples builds on padOrTrimAudio through a virtual call, so overriding padOrTrimAudio
 * also changes what padOrTrimSamples returns.
 */
#include "Murmelo/Audio/AudioProcessing.h"

#include "Murmelo/Audio/AudioProcessor.h"

namespace murmelo {

platform::media::AudioBuffer AudioProcessing::loadAudioFile(const std::string &path, const AudioInputOptions::ChannelMode &channelMode,
                                                            std::optional<double> startTime, std::optional<double> endTime,
                                                            std::optional<uint32_t> readSize) const {
    return AudioProcessor::loadAudio(path, channelMode, startTime, endTime, readSize);
}

std::vector<AudioLoadResult> AudioProcessing::loadAudioFiles(const std::vector<std::string> &paths,
                                                             const AudioInputOptions::ChannelMode &channelMode) const {
    return AudioProcessor::loadAudioFileTask(paths, channelMode);
}

std::optional<platform::ml::MLMultiArray> AudioProcessing::padOrTrimAudio(const std::vector<float> &samples, int64_t startIndex,
                                                                          int64_t length) const {
    return AudioProcessor::padOrTrimAudio(std::span<const float>(samples), startIndex, length);
}

std::optional<AudioProcessorOutputType> AudioProcessing::padOrTrimSamples(const std::vector<float> &samples, int64_t startIndex,
                                                                          int64_t length) const {
    // This call is virtual, so a subclass's window is wrapped too; an empty result (a start
    // outside the samples, or a non-positive length in the default) passes through as nothing.
    auto window = padOrTrimAudio(samples, startIndex, length);
    if (!window) return std::nullopt;
    return AudioProcessorOutputType(std::move(*window));
}

} // namespace murmelo
