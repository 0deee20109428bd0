// Several audio files in one call: loaded whole and run as an array batch, or streamed through the
// incremental transcription in batches of concurrent files.
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/IncrementalAudioStream.h"
#include "Murmelo/Audio/VoiceActivityDetector.h"
#include "Murmelo/Decoding/AbsoluteTime.h"
#include "Murmelo/Engine/WhisperError.h"


namespace murmelo {

std::vector<std::optional<Murmelo::Results>> Murmelo::transcribe(const std::vector<std::string> &audioPaths,
                                                                 const std::optional<AudioInputOptions> &audioInputOptions,
                                                                 const std::optional<DecodingOptions> &decodeOptions,
                                                                 const DecodingProgressCallback &callback, std::stop_token stop) {
    return optionalSuccesses(transcribeWithResults(audioPaths, audioInputOptions, decodeOptions, callback, stop));
}

std::vector<Outcome<Murmelo::Results>> Murmelo::transcribeWithResults(const std::vector<std::string> &audioPaths,
                                                                      const std::optional<AudioInputOptions> &audioInputOptions,
                                                                      const std::optional<DecodingOptions> &decodeOptions,
                                                                      const DecodingProgressCallback &callback, std::stop_token stop) {
    // Held for the whole call: a file's transcription may let go of the engine (its callbacks run
    // on the files' threads, or its owner drops it meanwhile), and the batch still reports and
    // writes its timings afterwards.
    const auto engine = heldForCall();
    const LoadFailureScope loadScope(*engine);
    const AudioInputOptions options = audioInputOptions ? *audioInputOptions : this->audioInputOptions();
    std::vector<Outcome<Results>> answer;
    answer.reserve(audioPaths.size());

    if (const auto *incremental = std::get_if<AudioInputOptions::Incremental>(&options.audioLoadingMode)) {
        reportTranscriptionState(TranscriptionState::transcribing);
        const auto start = monotonicSeconds();
        // A negative count means one file per core like 0 (cut literally, it would drop every file).
        const int64_t workerCount = decodeOptions ? decodeOptions->concurrentWorkerCount : 0;

        // The caller's callback goes to every file unchanged: files of one batch call it at the same
        // time, each from its own thread.
        const DecodingProgressCallback progressCallback = callback;
        answer.resize(audioPaths.size());
        runInBatches(audioPaths.size(), workerCount, [&](size_t index) {
            try {
                auto stream = AudioProcessor::loadAudioIncrementally(audioPaths[index], options.channelMode,
                                                                     incremental->chunkDurationSeconds, incremental->maxBufferedChunks,
                                                                     engine->windowSamples(), engine->voiceActivityDetectorOrDefault());
                answer[index] = engine->transcribeIncrementally(*stream, decodeOptions, progressCallback, false, stop);
            } catch (...) {
                answer[index] = std::current_exception();
            }
        });

        const double elapsed = monotonicSeconds() - start;
        mutableTimings().audioProcessing = elapsed;
        ventrix::Logging::debug("Total Audio Streaming and Transcription Time:", elapsed);
        reportTranscriptionState(TranscriptionState::finished);
        return answer;
    }

    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = monotonicSeconds();
    auto loads = AudioProcessor::loadAudioFileTask(audioPaths, options.channelMode);
    std::vector<std::vector<float>> loadedArrays;
    for (auto &load : loads) {
        if (auto *samples = std::get_if<std::vector<float>>(&load)) loadedArrays.push_back(std::move(*samples));
    }
    const double elapsed = monotonicSeconds() - start;
    mutableTimings().audioLoading = elapsed;
    ventrix::Logging::debug("Total Audio Loading and Converting Time:", elapsed);

    reportTranscriptionState(TranscriptionState::transcribing);
    const size_t loadedCount = loadedArrays.size();
    auto transcribed = transcribeWithResults(loadedArrays, decodeOptions, callback, stop);
    std::vector<std::vector<float>>().swap(loadedArrays);

    // The array batch answers one outcome per array, or a single failure when it refused the whole
    // batch. Any other count cannot be matched to the files, so no file may take an outcome by
    // position then: each gets the batch's failure instead of reading past the end.
    std::exception_ptr batchFailure;
    if (transcribed.size() != loadedCount) {
        for (const auto &outcome : transcribed) {
            if (const auto *error = std::get_if<std::exception_ptr>(&outcome)) {
                batchFailure = *error;
                break;
            }
        }
        if (!batchFailure) {
            batchFailure = std::make_exception_ptr(WhisperError::transcriptionFailed(
                "The transcription batch returned " + std::to_string(transcribed.size()) + " outcomes for " +
                std::to_string(loadedCount) + " loaded audio files."));
        }
    }
    size_t next = 0;
    for (auto &load : loads) {
        if (auto *error = std::get_if<std::exception_ptr>(&load)) answer.emplace_back(*error);
        else if (batchFailure) answer.emplace_back(batchFailure);
        else answer.push_back(std::move(transcribed[next++]));
    }

    reportTranscriptionState(TranscriptionState::finished);
    return answer;
}

} // namespace murmelo
