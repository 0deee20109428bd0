#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

Murmelo::Results Murmelo::transcribe(const std::string &, const std::optional<AudioInputOptions> &,
                                     const std::optional<DecodingOptions> &, const DecodingProgressCallback &, std::stop_token) { STUB }

} // namespace murmelo
