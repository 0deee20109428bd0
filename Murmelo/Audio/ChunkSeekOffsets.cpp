/*
 * Shifts per-chunk transcription results onto the recording's time line, after checking every
 * chunk for an error.
 */
#include "Murmelo/Audio/ChunkSeekOffsets.h"

#include "Murmelo/Decoding/TranscriptionResult.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"

namespace murmelo {

namespace {

std::string describe(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::vector<std::shared_ptr<TranscriptionResult>> applyChunkSeekOffsets(const std::vector<ChunkTranscription> &results,
                                                                        const std::vector<AudioChunk> &chunks) {
    // Every chunk is scanned before anything changes, so a failure leaves all results unshifted;
    // cancellations are not logged, and the first error in chunk order is rethrown.
    std::exception_ptr firstFailure;
    for (size_t i = 0; i < results.size(); ++i) {
        if (const auto *error = std::get_if<std::exception_ptr>(&results[i])) {
            if (!ventrix::isCancellation(*error)) ventrix::Logging::debug("Error transcribing chunk " + std::to_string(i) + ": " + describe(*error));
            if (!firstFailure) firstFailure = *error;
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);

    std::vector<std::shared_ptr<TranscriptionResult>> output;
    // Results and chunks are paired by index, and extra entries on either side are ignored.
    // Example: an offset of 480000 samples is 30.0 s, moving a segment at 2.5–4.0 s to 32.5–34.0
    // s.
    for (size_t i = 0; i < results.size() && i < chunks.size(); ++i) {
        const int64_t offset = chunks[i].seekOffsetIndex;
        const float offsetSeconds = float(offset) / 16000.0f;
        // The seek moves by the exact sample offset (a round trip through seconds would lose one
        // sample for some offsets).
        for (const auto &result : std::get<0>(results[i])) {
            // Null results are skipped and left out of the output.
            if (!result) continue;
            result->modifySegments([&](std::vector<TranscriptionSegment> &segments) {
                for (auto &segment : segments) {
                    segment.seek += offset;
                    segment.start += offsetSeconds;
                    segment.end += offsetSeconds;
                    if (segment.words) {
                        for (auto &word : *segment.words) {
                            word.start += offsetSeconds;
                            word.end += offsetSeconds;
                        }
                    }
                }
            });
            // Each result's seek time becomes the chunk's start in seconds.
            result->setSeekTime(offsetSeconds);
            output.push_back(result);
        }
    }
    return output;
}

} // namespace murmelo
