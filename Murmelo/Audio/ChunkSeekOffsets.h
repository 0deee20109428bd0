#pragma once

#include "Murmelo/Audio/AudioChunk.h"

#include <exception>
#include <memory>
#include <variant>
#include <vector>

namespace murmelo {

class TranscriptionResult;

/// What the transcription of one chunk gave: its results, or the error that stopped it.
using ChunkTranscription = std::variant<std::vector<std::shared_ptr<TranscriptionResult>>, std::exception_ptr>;

/// Moves the results of chunk-by-chunk transcription onto the time line of the whole recording:
/// every segment's seek moves by the chunk's sample offset, its start and end (and those of its
/// words) by the offset in seconds, and each result's seek time becomes that offset. Results are
/// changed in place and returned in chunk order.
///
/// A failed chunk fails the whole call with that chunk's error (after logging it): a transcript
/// that silently misses a stretch of the recording would look complete when it is not.
std::vector<std::shared_ptr<TranscriptionResult>> applyChunkSeekOffsets(const std::vector<ChunkTranscription> &results,
                                                                        const std::vector<AudioChunk> &chunks);

} // namespace murmelo
