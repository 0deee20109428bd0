#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

Murmelo::Results Murmelo::transcribe(const std::vector<float> &, const std::optional<DecodingOptions> &,
                                     const DecodingProgressCallback &, const SegmentDiscoveryCallback &, std::stop_token) { STUB }

Murmelo::Results Murmelo::transcribe(const std::vector<float> &, int64_t, const std::optional<DecodingOptions> &,
                                     const DecodingProgressCallback &, const SegmentDiscoveryCallback &, std::stop_token) { STUB }

std::shared_ptr<TranscribeTask> Murmelo::setupTranscribeTask(TranscriptionTimings, std::shared_ptr<ventrix::Progress>,
                                                             std::shared_ptr<AudioProcessing>, std::shared_ptr<AudioEncoding>,
                                                             std::shared_ptr<FeatureExtracting>, std::shared_ptr<SegmentSeeking>,
                                                             std::shared_ptr<TextDecoding>, std::shared_ptr<const WhisperTokenizer>) { STUB }

Murmelo::Results Murmelo::runTranscribeTask(const std::vector<float> &, const std::optional<DecodingOptions> &,
                                            const DecodingProgressCallback &, const SegmentDiscoveryCallback &, std::stop_token) { STUB }

} // namespace murmelo
