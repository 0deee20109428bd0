#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

std::vector<std::optional<Murmelo::Results>> Murmelo::transcribe(const std::vector<std::vector<float>> &,
                                                                 const std::optional<DecodingOptions> &, const DecodingProgressCallback &,
                                                                 std::stop_token) { STUB }

std::vector<Outcome<Murmelo::Results>> Murmelo::transcribeWithResults(const std::vector<std::vector<float>> &,
                                                                      const std::optional<DecodingOptions> &,
                                                                      const DecodingProgressCallback &, std::stop_token) { STUB }

std::vector<Outcome<Murmelo::Results>> Murmelo::transcribeWithOptions(const std::vector<std::vector<float>> &,
                                                                      const std::vector<std::optional<DecodingOptions>> &,
                                                                      const std::optional<std::vector<int64_t>> &,
                                                                      const DecodingProgressCallback &, std::stop_token) { STUB }

} // namespace murmelo
