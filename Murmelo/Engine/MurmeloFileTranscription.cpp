// One audio file: read whole and transcribed as one array, or transcribed chunk by chunk while the
// incremental loader reads it.
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/IncrementalAudioStream.h"
#include "Murmelo/Audio/VoiceActivityDetector.h"
#include "Murmelo/Decoding/AbsoluteTime.h"

#include <exception>
#include <variant>

namespace murmelo {

Murmelo::Results Murmelo::transcribe(const std::string &audioPath, const std::optional<AudioInputOptions> &audioInputOptions,
                                     const std::optional<DecodingOptions> &decodeOptions, const DecodingProgressCallback &callback,
                                     std::stop_token stop) {
    // Held for the call: a callback may let the engine go while the call still needs it.
    const auto engine = heldForCall();
    // Read at call time, so a change to the engine's options applies to the next file.
    const AudioInputOptions options = audioInputOptions ? *audioInputOptions : this->audioInputOptions();

    if (const auto *incremental = std::get_if<AudioInputOptions::Incremental>(&options.audioLoadingMode)) {
        const auto start = monotonicSeconds();
        // Streaming and transcription overlap here, so the whole span is the loading time.
        const auto recordStreamingTime = [&] {
            const double elapsed = monotonicSeconds() - start;
            mutableTimings().audioLoading = elapsed;
            ventrix::Logging::debug("Audio streaming and transcription time:", elapsed);
            ventrix::Logging::logMemoryUsage("Audio Streaming");
        };

        std::unique_ptr<IncrementalAudioStream> stream;
        try {
            stream = AudioProcessor::loadAudioIncrementally(audioPath, options.channelMode, incremental->chunkDurationSeconds,
                                                            incremental->maxBufferedChunks, windowSamples(),
                                                            voiceActivityDetectorOrDefault());
        } catch (...) {
            recordStreamingTime();
            throw;
        }

        Results results;
        try {
            results = transcribeIncrementally(*stream, decodeOptions, callback, true, stop);
        } catch (...) {
            stream.reset(); // stops the reader before the time is taken
            recordStreamingTime();
            throw;
        }
        stream.reset();
        recordStreamingTime();
        return results;
    }

    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = monotonicSeconds();
    std::vector<float> samples;
    std::exception_ptr loadError;
    try {
        samples = AudioProcessor::loadAudioAsFloatArray(audioPath, options.channelMode, 0.0, std::nullopt);
    } catch (...) {
        loadError = std::current_exception();
    }
    // Taken before the run starts, so the run's copy of the timings includes the loading time.
    const double elapsed = monotonicSeconds() - start;
    mutableTimings().audioLoading = elapsed;
    ventrix::Logging::debug("Audio loading and convert time:", elapsed);
    ventrix::Logging::logMemoryUsage("Audio Loading and Convert");
    if (loadError) std::rethrow_exception(loadError);

    reportTranscriptionState(TranscriptionState::transcribing);
    Results results;
    std::exception_ptr transcriptionError;
    try {
        results = transcribe(samples, decodeOptions, callback, nullptr, stop);
    } catch (...) {
        transcriptionError = std::current_exception();
    }
    // A whole file's samples are the largest allocation of the call; free them before reporting.
    std::vector<float>().swap(samples);
    reportTranscriptionState(TranscriptionState::finished);
    if (transcriptionError) std::rethrow_exception(transcriptionError);
    return results;
}

} // namespace murmelo
