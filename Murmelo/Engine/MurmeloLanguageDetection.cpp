#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

Murmelo::LanguageDetection Murmelo::detectLanguage(const std::string &) { STUB }

Murmelo::LanguageDetection Murmelo::detectLangauge(const std::vector<float> &) { STUB }

} // namespace murmelo
