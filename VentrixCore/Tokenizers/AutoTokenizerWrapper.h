#pragma once

#include "VentrixCore/Core/Config.h"
#include "VentrixCore/Hub/HubApiWrapper.h"
#include "VentrixCore/Hub/LanguageModelConfigurationFromHub.h"
#include "VentrixCore/Tokenizers/Tokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerData.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ventrix {

/// Builds a tokenizer from a model's configuration files ("config.json", "tokenizer_config.json"
/// and "tokenizer.json"), read from a model hub repository or a local folder.
class AutoTokenizerWrapper {
public:
    /// Loads the files of repository `modelName` at revision "main" through the hub client and
    /// builds the tokenizer class the configuration names (a Llama tokenizer gets its own class).
    /// Throws TokenizerError, or the hub client's error unchanged.
    static std::shared_ptr<const Tokenizer> fromPretrained(const std::string &modelName, const HubApiWrapper &hubApi,
                                                           bool strict);
    /// Loads the files from a local folder; always builds the plain pre-trained tokenizer.
    static std::shared_ptr<const Tokenizer> fromModelFolder(const std::filesystem::path &modelFolder,
                                                            const HubApiWrapper &hubApi, bool strict);

    /// Waits for a configuration loader and builds its tokenizer; `useClassTable` chooses the
    /// tokenizer class by name (the hub road) instead of always the plain one (the folder road).
    static std::shared_ptr<const Tokenizer> fromLoader(const LanguageModelConfigurationFromHub &loader,
                                                       bool useClassTable, bool strict);

    using TokenizerFactory =
        std::function<std::shared_ptr<const Tokenizer>(const Config &, const TokenizerData &, bool)>;
    /// Tokenizer class names that need a tokenizer class of their own; every other name gives the
    /// plain pre-trained tokenizer.
    static const std::unordered_map<std::string, TokenizerFactory> &tokenizerClasses();
    /// The tokenizer of the class the configuration names, through `tokenizerClasses`.
    static std::shared_ptr<const Tokenizer> makeTokenizer(const Config &tokenizerConfig,
                                                          const TokenizerData &tokenizerData, bool strict);
    static std::shared_ptr<const Tokenizer> makeTokenizer(const Config &tokenizerConfig, const Config &tokenizerData,
                                                          bool strict) {
        return makeTokenizer(tokenizerConfig, TokenizerData{tokenizerData, nullptr}, strict);
    }
};

} // namespace ventrix
