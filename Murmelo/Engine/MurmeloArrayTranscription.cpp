/*
 * Transcribes one audio array, either in a single task run or, for voice-activity chunking of
 * audio longer than one window, as a batch of chunks. Audio with NaN or infinite samples is copied
 * with those samples zeroed and passed back through the same overload. The direct path resolves
 * and shifts the segment callback, then runTranscribeTask loads models, builds a TranscribeTask
 * through setupTranscribeTask and attaches a child to the engine's shared progress. The chunked
 * path sends all chunks through transcribeWithOptions and merges the successful results with
 * applyChunkSeekOffsets. Cancellation, or failure of every chunk, is rethrown instead of being
 * returned as a transcript.
 */
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Audio/AudioProcessor.h"
#include "Murmelo/Audio/ChunkSeekOffsets.h"
#include "Murmelo/Audio/VADAudioChunker.h"
#include "Murmelo/Decoding/TranscribeTask.h"
#include "Murmelo/Engine/SeekClips.h"
#include "Murmelo/Engine/TranscriptionUtilities.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"

#include <exception>
#include <mutex>
#include <span>

namespace murmelo {

namespace {

// Samples of padding the voice-activity chunker leaves unchunked at the end of a clip.
constexpr int64_t kVoiceChunkPadding = 16000;

// Rethrows the stored exception only to read its message; a thrown value that is not a
// std::exception gets a fixed text.
std::string describe(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Logs nothing unless the options exist and ask for verbose output; otherwise logs the result
// count, then each result's segments.
void logSummary(const Murmelo::Results &results, const std::optional<DecodingOptions> &options) {
    if (!options || !options->verbose) return;
    ventrix::Logging::info("Total Transcription Results: " + std::to_string(results.size()));
    for (size_t i = 0; i < results.size(); ++i) {
        ventrix::Logging::debug("[Result " + std::to_string(i) + "]");
        results[i]->logSegments();
    }
}

} // namespace

Murmelo::Results Murmelo::transcribe(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &decodeOptions,
                                     const DecodingProgressCallback &callback, const SegmentDiscoveryCallback &segmentCallback,
                                     std::stop_token stop) {
    // An offset of 0 means the segment callback is not wrapped, because the shift below needs an
    // offset of at least 1.
    return transcribe(audioArray, int64_t(0), decodeOptions, callback, segmentCallback, std::move(stop));
}

Murmelo::SegmentDiscoveryCallback Murmelo::shiftedSegmentCallback(SegmentDiscoveryCallback callback, int64_t seekOffsetIndex) {
    // The wrapper owns the moved callback, so it stays valid on whichever thread reports. Each
    // segment is copied with its timings moved by the offset before it is reported.
    return [report = std::move(callback), seekOffsetIndex](const std::vector<TranscriptionSegment> &segments) {
        std::vector<TranscriptionSegment> moved;
        moved.reserve(segments.size());
        for (const auto &segment : segments) moved.push_back(TranscriptionUtilities::updateSegmentTimings(segment, seekOffsetIndex));
        report(moved);
    };
}

Murmelo::Results Murmelo::transcribe(const std::vector<float> &audioArray, int64_t audioArrayOffset,
                                     const std::optional<DecodingOptions> &decodeOptions, const DecodingProgressCallback &callback,
                                     const SegmentDiscoveryCallback &segmentCallback, std::stop_token stop) {
    // Clip timestamps are checked before the audio is cleaned or chunked, so bad options fail
    // before any work is done.
    if (decodeOptions) checkClipTimestamps(*decodeOptions);
    // Held for the call: a callback may let the engine go while the call still needs it.
    const auto engine = heldForCall();
    // This scope covers the whole call, including the recursive call for cleaned audio and the
    // chunk batch below.
    const LoadFailureScope loadScope(*this);
    if (AudioProcessor::hasNonFiniteSamples(audioArray)) {
        // Only samples with NaN or infinity in them are copied; they go on as silence.
        std::vector<float> cleaned = audioArray;
        const size_t replaced = AudioProcessor::zeroNonFiniteSamples(cleaned);
        ventrix::Logging::debug("Replaced " + std::to_string(replaced) + " non-finite audio samples with silence");
        // The cleaned copy has no non-finite samples left, so this recursion goes at most one
        // level deep.
        return transcribe(cleaned, audioArrayOffset, decodeOptions, callback, segmentCallback, std::move(stop));
    }
    // Audio exactly windowSamples() long is not chunked; only audio longer than one window, with
    // the vad strategy, takes the chunked path.
    const bool chunkByVoice = decodeOptions && decodeOptions->chunkingStrategy == ChunkingStrategy::vad &&
                              int64_t(audioArray.size()) > windowSamples();

    if (!chunkByVoice) {
        // A callback passed to this call takes precedence over the one stored on the engine.
        SegmentDiscoveryCallback resolved = segmentCallback ? segmentCallback : segmentDiscoveryCallback;
        if (resolved && audioArrayOffset >= 1) {
            // The caller sees segments on the time line of the whole recording; the results stay
            // relative to this array.
            resolved = shiftedSegmentCallback(std::move(resolved), audioArrayOffset);
        }
        auto results = runTranscribeTask(audioArray, decodeOptions, callback, resolved, std::move(stop));
        logSummary(results, decodeOptions);
        return results;
    }

    const VADAudioChunker chunker(kVoiceChunkPadding, voiceActivityDetectorOrDefault());
    // chunkByVoice is only true when decodeOptions holds a value, so dereferencing it here is
    // valid.
    auto chunks = chunker.makeAudioChunks(std::span<const float>(audioArray), windowSamples(), &*decodeOptions);
    ventrix::Logging::debug("Found " + std::to_string(chunks.size()) + " VAD chunks");
    // The shared progress total is raised to at least one unit per chunk.
    progressWithTotalAtLeast(int64_t(chunks.size()));

    DecodingOptions chunkOptions = *decodeOptions;
    // The chunker already applied the clips; each chunk is transcribed whole.
    chunkOptions.clipTimestamps.clear();
    const std::vector<std::optional<DecodingOptions>> optionsList(chunks.size(), chunkOptions);
    std::vector<std::vector<float>> chunkSamples;
    std::vector<int64_t> seekOffsets;
    chunkSamples.reserve(chunks.size());
    seekOffsets.reserve(chunks.size());
    for (auto &chunk : chunks) {
        // Only the chunk offsets are needed after the batch, so the samples move instead of being copied.
        chunkSamples.push_back(std::move(chunk.audioSamples));
        // Chunk offsets are moved onto the time line of the whole recording; for example, an array
        // offset of 32000 and a chunk at 48000 give 80000.
        seekOffsets.push_back(audioArrayOffset + chunk.seekOffsetIndex);
    }

    // Returns one outcome per chunk, in chunk order; failures come back as stored exceptions
    // rather than being thrown.
    const auto outcomes = transcribeWithOptions(chunkSamples, optionsList, seekOffsets, callback, stop);
    // Frees the chunk samples before merging, since only the offsets are needed from here on.
    chunkSamples.clear();

    // A failed chunk is logged and left out: the other chunks still hold their stretches of the
    // recording. A recording none of whose chunks could be transcribed is a failure, not an empty
    // transcript, and a cancelled chunk means the caller asked to stop: neither passes as success.
    std::vector<ChunkTranscription> succeeded;
    std::vector<AudioChunk> succeededChunks;
    std::exception_ptr firstFailure;
    std::exception_ptr cancellation;
    // Bounded by both sizes so that an index into outcomes is always also valid in chunks.
    for (size_t i = 0; i < outcomes.size() && i < chunks.size(); ++i) {
        if (const auto *error = std::get_if<std::exception_ptr>(&outcomes[i])) {
            if (ventrix::isCancellation(*error)) {
                if (!cancellation) cancellation = *error;
            } else {
                ventrix::Logging::debug("Error transcribing chunk " + std::to_string(i) + ": " + describe(*error));
            }
            // Cancellations are recorded here as well, but they are rethrown first.
            if (!firstFailure) firstFailure = *error;
            continue;
        }
        succeeded.push_back(outcomes[i]);
        // Only the offset is carried, with empty samples, so that each result is paired with the
        // position of its own chunk.
        succeededChunks.push_back(AudioChunk{chunks[i].seekOffsetIndex, {}});
    }
    if (cancellation) std::rethrow_exception(cancellation);
    // If any chunk succeeded, the failures are dropped. With zero chunks, firstFailure stays null,
    // so this does not throw.
    if (succeeded.empty() && firstFailure) std::rethrow_exception(firstFailure);

    auto results = applyChunkSeekOffsets(succeeded, succeededChunks);
    logSummary(results, decodeOptions);
    return results;
}

std::shared_ptr<TranscribeTask> Murmelo::setupTranscribeTask(TranscriptionTimings timings, std::shared_ptr<ventrix::Progress> progress,
                                                             std::shared_ptr<AudioProcessing> audioProcessor,
                                                             std::shared_ptr<AudioEncoding> audioEncoder,
                                                             std::shared_ptr<FeatureExtracting> featureExtractor,
                                                             std::shared_ptr<SegmentSeeking> segmentSeeker,
                                                             std::shared_ptr<TextDecoding> textDecoder,
                                                             std::shared_ptr<const WhisperTokenizer> tokenizer) {
    // A missing audio processor is replaced by a default AudioProcessor; the other components are
    // passed on as given.
    if (!audioProcessor) audioProcessor = std::make_shared<AudioProcessor>();
    return std::make_shared<TranscribeTask>(timings, std::move(progress), std::move(audioProcessor), std::move(audioEncoder),
                                            std::move(featureExtractor), std::move(segmentSeeker), std::move(textDecoder),
                                            std::move(tokenizer));
}

Murmelo::Results Murmelo::runTranscribeTask(const std::vector<float> &audioArray, const std::optional<DecodingOptions> &decodeOptions,
                                            const DecodingProgressCallback &callback, const SegmentDiscoveryCallback &segmentCallback,
                                            std::stop_token stop) {
    // Models are loaded before the tokenizer is read. A missing tokenizer throws outside the try
    // block, so the progress is not reset in that case.
    loadModelsOnDemand();
    auto runTokenizer = tokenizer();
    if (!runTokenizer) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");

    try {
        // A stop requested before the run begins is caught before any progress child is attached.
        ventrix::throwIfCancelled(stop);

        auto runProgress = ventrix::Progress::create();
        // Each run adds a child of weight 1 to the engine's progress, whose total is first raised
        // to at least 1.
        progressWithTotalAtLeast(1)->addChild(runProgress, 1);

        auto task = setupTranscribeTask(currentTimings(), runProgress, audioProcessor(), audioEncoder(), featureExtractor(),
                                        segmentSeeker(), textDecoder(), std::move(runTokenizer));
        task->segmentDiscoveryCallback = segmentCallback;
        auto result = task->run(audioArray, decodeOptions, callback, stop);

        if (decodeOptions && decodeOptions->verbose) result->logTimings();
        // Progress is reset only once it is finished, so runs of a batch that are still going keep
        // the progress accumulated so far.
        if (progress()->isFinished()) resetProgress();
        // The single task result becomes a one-element Results.
        return {result};
    } catch (const ventrix::CancellationError &) {
        // A stopped run leaves an unfinished child behind; the next run starts from a clean progress.
        resetProgress();
        throw;
    }
}

} // namespace murmelo
