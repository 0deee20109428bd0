#pragma once

#include "VentrixCore/Core/Config.h"
#include "VentrixCore/Tokenizers/Tokenizer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ventrix {

/// Builds a tokenizer from a model's three configuration files ("config.json",
/// "tokenizer_config.json" and "tokenizer.json").
class AutoTokenizerWrapper {
public:
    /// The three files as configuration values.
    struct Configurations {
        std::optional<Config> modelConfig;
        std::optional<Config> tokenizerConfig;
        Config tokenizerData;
    };

    /// Loads the tokenizer from a local folder; always a plain pre-trained tokenizer. Throws
    /// TokenizerError (a missing configuration, unusable tokenizer data) or the file reader's error.
    static std::shared_ptr<const Tokenizer> fromModelFolder(const std::filesystem::path &modelFolder, bool strict);

    /// Builds the tokenizer the class table names for the configuration's tokenizer class (the
    /// road of tokenizers fetched from the model hub).
    static std::shared_ptr<const Tokenizer> fromConfigurations(const Configurations &configurations, bool strict);

    /// Reads the three files of a folder; "tokenizer.json" must be there.
    static Configurations readFolder(const std::filesystem::path &modelFolder);
    /// The tokenizer configuration, with a "tokenizer_class" made from the model type
    /// ("bert" gives "BertTokenizer") when it names none.
    static std::optional<Config> effectiveTokenizerConfig(const Configurations &configurations);

    using TokenizerFactory = std::function<std::shared_ptr<const Tokenizer>(const Config &, const Config &, bool)>;
    /// Tokenizer class names that need a tokenizer class of their own; every other name gives the
    /// plain pre-trained tokenizer.
    static const std::unordered_map<std::string, TokenizerFactory> &tokenizerClasses();
};

} // namespace ventrix
