#pragma once

#include "VentrixCore/Core/Config.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tokenizertest {

/// A configuration value from JSON text, read the way the tokenizer files are read.
inline ventrix::Config config(const std::string &json) {
    return ventrix::Config::fromJSONObject(nlohmann::json::parse(json));
}

} // namespace tokenizertest
