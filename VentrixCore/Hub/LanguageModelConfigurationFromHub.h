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
        Config tokenizerData;
    };

    /// From the hub repository `modelName` at `revision`.
    LanguageModelConfigurationFromHub(const std::string &modelName, const std::string &revision, HubApiWrapper hubApi);
    /// From a local folder.
    LanguageModelConfigurationFromHub(const std::filesystem::path &modelFolder, HubApiWrapper hubApi);

    /// Waits for the load; rethrows its error.
    Configurations configurations() const { return configPromise_.get(); }
    /// The tokenizer configuration, with a tokenizer class derived from the model type when it
    /// names none.
    std::optional<Config> tokenizerConfig() const;
    std::optional<std::string> modelType() const;

    static Configurations loadFromHub(const std::string &modelName, const std::string &revision, const HubApiWrapper &hubApi);
    static Configurations loadFromFolder(const std::filesystem::path &modelFolder, const HubApiWrapper &hubApi);

private:
    std::shared_future<Configurations> configPromise_;
};

} // namespace ventrix
