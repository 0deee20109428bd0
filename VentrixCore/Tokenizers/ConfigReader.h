#pragma once

#include "VentrixCore/Core/Config.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ventrix {

/// How the tokenizers read the JSON configuration values of the tokenizer files: every member is
/// looked up by its name as written, then by its snake_case form; a value of the wrong kind reads
/// as absent.
class ConfigReader {
public:
    static const Config &member(const Config &config, std::string_view key);
    static bool isNull(const Config &config);
    static std::optional<std::string> string(const Config &config);
    static std::optional<std::int64_t> integer(const Config &config);
    /// An integer or a floating value, as a 32-bit float.
    static std::optional<float> number(const Config &config);
    /// JSON booleans; the integer 1 (true) or any other integer (false); the strings "true", "t",
    /// "1", "false", "f", "0" in any letter case.
    static std::optional<bool> boolean(const Config &config);
    static const std::vector<Config> *array(const Config &config);
    static bool isDictionary(const Config &config);
    /// Calls `visit` with every key (as UTF-8) and value of a dictionary, in the dictionary's order.
    static void forEachEntry(const Config &config, const std::function<void(const std::string &, const Config &)> &visit);
    /// A token value or a two-element array of a text and a non-negative integer: (id, text).
    static std::optional<std::pair<int, std::string>> token(const Config &config);
    /// The value when it is a string, else its string member "content", else absent.
    static std::optional<std::string> tokenTextOfEntry(const Config &config);
};

} // namespace ventrix
