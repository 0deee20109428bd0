#pragma once

namespace voxtrel {

/// Which embeddings form a speaker's centroid: all that were finally assigned to the speaker, or
/// only those clean enough (little overlap) to have taken part in finding the speakers.
enum class SpeakerCentroidSource { finalAssignment, trainableOnly };

} // namespace voxtrel
