#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

void Murmelo::setupModels(std::optional<std::string>, std::optional<std::filesystem::path>, std::optional<std::string>,
                          std::optional<std::string>, std::optional<std::string>, bool, const std::string &, const std::string &,
                          std::stop_token) { STUB }

void Murmelo::prewarmModels() { STUB }

void Murmelo::loadModels(bool) { STUB }

void Murmelo::loadTokenizerIfNeeded() { STUB }

void Murmelo::unloadModels() { STUB }

} // namespace murmelo
