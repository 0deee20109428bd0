#pragma once

#include "VentrixCore/Core/Config.h"
#include "VentrixCore/Hub/HubApiWrapper.h"

#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace ventrix {

/// Loads a model's configuration documents ("config.json", "tokenizer.json",
/// "tokenizer_config.json" and an optional chat template) from a hub repository (mirroring only
/// those files) or from a local folder. Loading starts at construction on a thread of its own;
/// every reader waits for that one load and gets the same outcome.
class LanguageModelConfigurationFromHub {
public:
    struct Configurations {
        std::optional<Config> modelConfig;
        std::optional<Config> tokenizerConfig;
        /// "tokenizer.json" parsed; null when the loader was asked only to find the file.
        Config tokenizerData;
        /// Where "tokenizer.json" was found.
        std::filesystem::path tokenizerDataFile;
    };

    /// Whether the load parses "tokenizer.json" or only makes sure it is there, for a caller that
    /// reads that large file in a form of its own (the tokenizers read it straight into their
    /// tables). Either way a missing file fails the load.
    enum class TokenizerDataReading { parse, locate };

    /// From the hub repository `modelName` at `revision`.
    LanguageModelConfigurationFromHub(const std::string &modelName, const std::string &revision, HubApiWrapper hubApi,
                                      TokenizerDataReading reading = TokenizerDataReading::parse);
    /// From a local folder.
    LanguageModelConfigurationFromHub(const std::filesystem::path &modelFolder, HubApiWrapper hubApi,
                                      TokenizerDataReading reading = TokenizerDataReading::parse);

    /// Waits for the load; rethrows its error.
    Configurations configurations() const { return configPromise_.get(); }
    /// The tokenizer configuration, with a tokenizer class derived from the model type when it
    /// names none.
    std::optional<Config> tokenizerConfig() const;
    std::optional<std::string> modelType() const;
    /// The tokenizer data: as the load parsed it or, when the load only found the file, parsed now
    /// with the errors the load would have given.
    Config tokenizerData() const;

    static Configurations loadFromHub(const std::string &modelName, const std::string &revision,
                                      const HubApiWrapper &hubApi,
                                      TokenizerDataReading reading = TokenizerDataReading::parse);
    static Configurations loadFromFolder(const std::filesystem::path &modelFolder, const HubApiWrapper &hubApi,
                                         TokenizerDataReading reading = TokenizerDataReading::parse);

private:
    HubApiWrapper hubApi_;
    std::shared_future<Configurations> configPromise_;
};

} // namespace ventrix
