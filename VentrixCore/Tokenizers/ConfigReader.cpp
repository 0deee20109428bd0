/*
 * Thin wrappers that read typed values from a Config. Each one returns an empty optional, null or
 * nothing when the value has a different kind.
 */
#include "VentrixCore/Tokenizers/ConfigReader.h"

#include "VentrixCore/Core/Config.h"

namespace ventrix {

const Config &ConfigReader::member(const Config &config, std::string_view key) { return config[key]; }

bool ConfigReader::isNull(const Config &config) { return config.isNull(); }

std::optional<std::string> ConfigReader::string(const Config &config) { return config.stringValue(); }

std::optional<std::int64_t> ConfigReader::integer(const Config &config) { return config.integerValue(); }

std::optional<float> ConfigReader::number(const Config &config) {
    // Integers are accepted and widened to float as well. Strings and other kinds give nullopt.
    if (config.kind() == Config::Kind::integer || config.kind() == Config::Kind::floating)
        return config.floatingValue();
    return std::nullopt;
}

std::optional<bool> ConfigReader::boolean(const Config &config) { return config.booleanValue(); }

const std::vector<Config> *ConfigReader::array(const Config &config) { return config.arrayValue(); }

bool ConfigReader::isDictionary(const Config &config) { return config.dictionaryValue() != nullptr; }

void ConfigReader::forEachEntry(const Config &config,
                                const std::function<void(const std::string &, const Config &)> &visit) {
    // Anything that is not a dictionary visits nothing.
    if (const auto *entries = config.dictionaryValue())
        for (const auto &[key, value] : *entries) visit(key.string(), value);
}

std::optional<std::pair<int, std::string>> ConfigReader::token(const Config &config) {
    auto token = config.tokenValue();
    if (!token) return std::nullopt;
    // The id is narrowed to int with a plain cast.
    return std::pair<int, std::string>(static_cast<int>(token->id), token->text.string());
}

std::optional<std::string> ConfigReader::tokenTextOfEntry(const Config &config) {
    if (auto text = config.stringValue()) return text;
    // Falls back to the "content" member, for entries written as objects instead of bare strings.
    return config["content"].stringValue();
}

} // namespace ventrix
