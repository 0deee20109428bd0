/*
 * Loads a model's configuration documents, either by snapshotting a fixed set of files from the
 * hub into a folder or by reading an existing folder. Each constructor hands its load to
 * startLoad, which runs it on a detached thread and keeps the result or exception in a shared
 * future. configurations() blocks on that future, and the other readers build on its copy. On the
 * way, rethrowAsLoadError maps JSON and other standard exceptions to hub client errors, and
 * loadFromHub maps HTTP failures and a 404 file-not-found.
 */
#include "VentrixCore/Hub/LanguageModelConfigurationFromHub.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Hub/HubClientError.h"

#include "platform/net/HttpError.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace ventrix {

namespace {

/// Runs `load` on a detached thread: dropping the loader never waits for or cancels the load.
template <typename Load>
std::shared_future<LanguageModelConfigurationFromHub::Configurations> startLoad(Load load) {
    // The thread owns the promise, while the shared future lets any number of readers wait on the
    // same outcome or its stored exception.
    std::promise<LanguageModelConfigurationFromHub::Configurations> promise;
    auto future = promise.get_future().share();
    std::thread([promise = std::move(promise), load = std::move(load)]() mutable {
        try {
            promise.set_value(load());
        } catch (...) {
            // An exception escaping a thread function would terminate the program, so every
            // failure is stored for the readers instead.
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return future;
}

// Uses the error_code overload, so a file-system error reads as a missing file instead of
// throwing.
bool fileExists(const std::filesystem::path &file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

// Upper-cases the first ASCII letter of each white-space-separated word and lower-cases the rest:
// "GPT neo" becomes "Gpt Neo".
std::string capitalized(const std::string &text) {
    std::string out = text;
    bool wordStart = true;
    for (auto &c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
        // Bytes from 0x80 up are left as they are but still end the word start, so in "éa" the "a"
        // is lower-cased.
        if (byte < 0x80) c = char(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return out;
}

/// Rethrows the exception in flight as the load reports it: the hub client's and cancellation
/// errors unchanged, JSON faults as parse errors, anything else as a file-system error.
[[noreturn]] void rethrowAsLoadError() {
    // Must run inside a catch handler, because with no exception being handled the bare throw
    // terminates the program. The two hub errors are matched before std::exception, so they pass
    // through unchanged whatever they derive from.
    try {
        throw;
    } catch (const Hub::HubClientError &) {
        throw;
    } catch (const CancellationError &) {
        throw;
    } catch (const nlohmann::json::exception &error) {
        throw Hub::HubClientError::parseError(std::string("Invalid JSON format: ") + error.what());
    } catch (const std::exception &error) {
        throw Hub::HubClientError::fileSystemError(error.what());
    }
}

// Yields a dictionary with the entries of `config` when it is one, plus `key` set to `value`,
// which overwrites an existing entry. An absent or non-dictionary config gives a dictionary with
// that entry alone.
Config withEntry(const std::optional<Config> &config, const std::string &key, const std::string &value) {
    Config::Dictionary entries;
    if (config && config->dictionaryValue()) entries = *config->dictionaryValue();
    entries.insert_or_assign(BinaryDistinctString(key), Config(value));
    return Config(std::move(entries));
}

} // namespace

LanguageModelConfigurationFromHub::LanguageModelConfigurationFromHub(const std::string &modelName,
                                                                     const std::string &revision, HubApiWrapper hubApi,
                                                                     TokenizerDataReading reading)
    : hubApi_(hubApi), configPromise_(startLoad([modelName, revision, hubApi = std::move(hubApi), reading] {
          return loadFromHub(modelName, revision, hubApi, reading);
      })) {}

LanguageModelConfigurationFromHub::LanguageModelConfigurationFromHub(const std::filesystem::path &modelFolder,
                                                                     HubApiWrapper hubApi, TokenizerDataReading reading)
    : hubApi_(hubApi), configPromise_(startLoad([modelFolder, hubApi = std::move(hubApi), reading] {
          return loadFromFolder(modelFolder, hubApi, reading);
      })) {}

LanguageModelConfigurationFromHub::Configurations
LanguageModelConfigurationFromHub::loadFromHub(const std::string &modelName, const std::string &revision,
                                               const HubApiWrapper &hubApi, TokenizerDataReading reading) {
    // Only these five files are mirrored for `revision`. The snapshot folder is then read like a
    // local one, so its errors also reach the handlers below.
    try {
        const auto folder = hubApi.impl().snapshot(
            {modelName, HubApi::RepoType::models}, revision,
            {"config.json", "tokenizer_config.json", "chat_template.jinja", "chat_template.json", "tokenizer.json"});
        return loadFromFolder(folder, hubApi, reading);
    } catch (const platform::net::HttpError &error) {
        throw Hub::HubClientError::networkError(error.what());
    } catch (const Hub::HubClientError &error) {
        // The hub answered that it has no such repository, revision or file.
        if (error.code() == Hub::HubClientErrorCode::fileNotFound && error.statusCode() == 404) {
            // A hub client error other than this 404 goes on unchanged, such as a missing
            // tokenizer.json reported by loadFromFolder.
            throw Hub::HubClientError::resourceNotFound(modelName);
        }
        throw;
    }
}

LanguageModelConfigurationFromHub::Configurations
LanguageModelConfigurationFromHub::loadFromFolder(const std::filesystem::path &modelFolder, const HubApiWrapper &hubApi,
                                                  TokenizerDataReading reading) {
    const HubApi &hub = hubApi.impl();
    Configurations result;
    try {
        if (fileExists(modelFolder / "config.json")) result.modelConfig = hub.loadConfiguration(modelFolder / "config.json");
        // tokenizer.json is required in both reading modes, while config.json and
        // tokenizer_config.json may be absent.
        if (!fileExists(modelFolder / "tokenizer.json")) throw Hub::HubClientError::configurationMissing("tokenizer.json");
        result.tokenizerDataFile = modelFolder / "tokenizer.json";
        if (reading == TokenizerDataReading::parse) result.tokenizerData = hub.loadConfiguration(result.tokenizerDataFile);
        if (fileExists(modelFolder / "tokenizer_config.json")) {
            result.tokenizerConfig = hub.loadConfiguration(modelFolder / "tokenizer_config.json");
        }
    } catch (...) {
        rethrowAsLoadError();
    }

    // A chat template is optional: nothing here fails the load.
    try {
        std::optional<std::string> chatTemplate;
        if (fileExists(modelFolder / "chat_template.jinja")) {
            // The .jinja file wins over chat_template.json and is read whole as raw bytes. A file
            // that exists but cannot be opened adds no template.
            std::ifstream in(modelFolder / "chat_template.jinja", std::ios::binary);
            if (in) {
                std::ostringstream text;
                text << in.rdbuf();
                chatTemplate = text.str();
            }
        } else if (fileExists(modelFolder / "chat_template.json")) {
            chatTemplate = hub.loadConfiguration(modelFolder / "chat_template.json")["chatTemplate"].stringValue();
        }
        // The template is stored as "chat_template", replacing any it already had, or it creates
        // the tokenizer configuration when tokenizer_config.json was absent.
        if (chatTemplate) result.tokenizerConfig = withEntry(result.tokenizerConfig, "chat_template", *chatTemplate);
    } catch (const std::exception &) {
    }
    return result;
}

Config LanguageModelConfigurationFromHub::tokenizerData() const {
    const auto loaded = configurations();
    // A null value means the load ran with locate. The file is then parsed again on every call,
    // with nothing cached.
    if (!loaded.tokenizerData.isNull()) return loaded.tokenizerData;
    try {
        return hubApi_.impl().loadConfiguration(loaded.tokenizerDataFile);
    } catch (...) {
        rethrowAsLoadError();
    }
}

std::optional<std::string> LanguageModelConfigurationFromHub::modelType() const {
    const auto loaded = configurations();
    if (!loaded.modelConfig) return std::nullopt;
    return (*loaded.modelConfig)["modelType"].stringValue();
}

std::optional<Config> LanguageModelConfigurationFromHub::tokenizerConfig() const {
    const auto loaded = configurations();
    if (!loaded.tokenizerConfig) return std::nullopt;
    const Config &hubConfig = *loaded.tokenizerConfig;
    // A dictionary that already names its class under "tokenizerClass" is returned as it is.
    if (hubConfig.dictionaryValue() && hubConfig["tokenizerClass"].stringValue()) return hubConfig;
    const auto type = modelType();
    if (!type) return hubConfig;
    // Example: model type "llama" gives "LlamaTokenizer" under "tokenizer_class".
    return withEntry(hubConfig, "tokenizer_class", capitalized(*type) + "Tokenizer");
}

} // namespace ventrix
