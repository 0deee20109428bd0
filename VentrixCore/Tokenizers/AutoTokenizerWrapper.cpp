#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/LlamaPreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace ventrix {

namespace {

std::optional<Config> readJSONFile(const std::filesystem::path &file, bool required) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        if (required) throw TokenizerError::missingConfig();
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        if (required) throw TokenizerError::missingConfig();
        return std::nullopt;
    }
    std::stringstream content;
    content << stream.rdbuf();
    nlohmann::json json = nlohmann::json::parse(content.str(), nullptr, false);
    if (json.is_discarded())
        throw TokenizerError::invalidTokenizerData("The tokenizer file \"" + file.filename().string() +
                                                   "\" is not valid JSON. Download the model again.");
    return Config::fromJSONObject(json);
}

/// "bert" gives "Bert", "xlm-roberta" gives "Xlm-Roberta": each word's first letter upper-case,
/// the rest lower-case.
std::string capitalized(const std::string &text) {
    std::string out;
    bool wordStart = true;
    for (char c : text) {
        bool wordCharacter = std::isalnum(static_cast<unsigned char>(c)) || c == '\'' ||
                             static_cast<unsigned char>(c) >= 0x80;
        if (!wordCharacter) {
            out.push_back(c);
            wordStart = true;
            continue;
        }
        out.push_back(static_cast<char>(wordStart ? std::toupper(static_cast<unsigned char>(c))
                                                  : std::tolower(static_cast<unsigned char>(c))));
        wordStart = false;
    }
    return out;
}

std::string withoutFast(std::string name) {
    for (std::size_t at = name.find("Fast"); at != std::string::npos; at = name.find("Fast", at)) name.erase(at, 4);
    return name;
}

} // namespace

AutoTokenizerWrapper::Configurations AutoTokenizerWrapper::readFolder(const std::filesystem::path &modelFolder) {
    Configurations configurations;
    configurations.modelConfig = readJSONFile(modelFolder / "config.json", false);
    configurations.tokenizerConfig = readJSONFile(modelFolder / "tokenizer_config.json", false);
    configurations.tokenizerData = *readJSONFile(modelFolder / "tokenizer.json", true);
    return configurations;
}

std::optional<Config> AutoTokenizerWrapper::effectiveTokenizerConfig(const Configurations &configurations) {
    if (!configurations.tokenizerConfig) return std::nullopt;
    const Config &tokenizerConfig = *configurations.tokenizerConfig;
    if (ConfigReader::string(ConfigReader::member(tokenizerConfig, "tokenizerClass"))) return tokenizerConfig;
    if (!configurations.modelConfig) return tokenizerConfig;
    auto modelType = ConfigReader::string(ConfigReader::member(*configurations.modelConfig, "modelType"));
    if (!modelType) return tokenizerConfig;
    Config::Dictionary entries;
    if (const auto *original = tokenizerConfig.dictionaryValue()) entries = *original;
    entries[BinaryDistinctString("tokenizer_class")] = Config(capitalized(*modelType) + "Tokenizer");
    return Config(std::move(entries));
}

const std::unordered_map<std::string, AutoTokenizerWrapper::TokenizerFactory> &AutoTokenizerWrapper::tokenizerClasses() {
    static const std::unordered_map<std::string, TokenizerFactory> table = {
        {"LlamaTokenizer",
         [](const Config &tokenizerConfig, const Config &tokenizerData, bool strict) {
             return std::make_shared<const LlamaPreTrainedTokenizer>(tokenizerConfig, tokenizerData, strict);
         }},
    };
    return table;
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromModelFolder(const std::filesystem::path &modelFolder,
                                                                       bool strict) {
    Configurations configurations = readFolder(modelFolder);
    auto tokenizerConfig = effectiveTokenizerConfig(configurations);
    if (!tokenizerConfig) throw TokenizerError::missingConfig();
    return std::make_shared<const PreTrainedTokenizer>(*tokenizerConfig, configurations.tokenizerData, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromConfigurations(const Configurations &configurations,
                                                                          bool strict) {
    auto tokenizerConfig = effectiveTokenizerConfig(configurations);
    if (!tokenizerConfig) throw TokenizerError::missingConfig();
    if (auto className = ConfigReader::string(ConfigReader::member(*tokenizerConfig, "tokenizerClass"))) {
        const auto &table = tokenizerClasses();
        if (auto row = table.find(withoutFast(*className)); row != table.end())
            return row->second(*tokenizerConfig, configurations.tokenizerData, strict);
    }
    return std::make_shared<const PreTrainedTokenizer>(*tokenizerConfig, configurations.tokenizerData, strict);
}

} // namespace ventrix
