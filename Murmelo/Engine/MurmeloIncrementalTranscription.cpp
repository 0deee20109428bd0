#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

Murmelo::Results Murmelo::transcribeIncrementally(IncrementalAudioStream &, const std::optional<DecodingOptions> &,
                                                  const DecodingProgressCallback &, bool, std::stop_token) { STUB }

} // namespace murmelo
