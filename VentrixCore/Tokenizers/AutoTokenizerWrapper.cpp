#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/LlamaPreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"

namespace ventrix {

namespace {

std::string withoutFast(std::string name) {
    for (std::size_t at = name.find("Fast"); at != std::string::npos; at = name.find("Fast", at)) name.erase(at, 4);
    return name;
}

} // namespace

const std::unordered_map<std::string, AutoTokenizerWrapper::TokenizerFactory> &AutoTokenizerWrapper::tokenizerClasses() {
    static const std::unordered_map<std::string, TokenizerFactory> table = {
        {"LlamaTokenizer",
         [](const Config &tokenizerConfig, const Config &tokenizerData, bool strict) {
             return std::make_shared<const LlamaPreTrainedTokenizer>(tokenizerConfig, tokenizerData, strict);
         }},
    };
    return table;
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::makeTokenizer(const Config &tokenizerConfig,
                                                                     const Config &tokenizerData, bool strict) {
    if (auto className = ConfigReader::string(ConfigReader::member(tokenizerConfig, "tokenizerClass"))) {
        const auto &table = tokenizerClasses();
        if (auto row = table.find(withoutFast(*className)); row != table.end())
            return row->second(tokenizerConfig, tokenizerData, strict);
    }
    // Without a class name the plain tokenizer's model choice reports what is missing.
    return std::make_shared<const PreTrainedTokenizer>(tokenizerConfig, tokenizerData, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromLoader(const LanguageModelConfigurationFromHub &loader,
                                                                  bool useClassTable, bool strict) {
    auto tokenizerConfig = loader.tokenizerConfig();
    if (!tokenizerConfig) throw TokenizerError::missingConfig();
    const Config tokenizerData = loader.configurations().tokenizerData;
    if (useClassTable) return makeTokenizer(*tokenizerConfig, tokenizerData, strict);
    return std::make_shared<const PreTrainedTokenizer>(*tokenizerConfig, tokenizerData, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromPretrained(const std::string &modelName,
                                                                      const HubApiWrapper &hubApi, bool strict) {
    LanguageModelConfigurationFromHub loader(modelName, "main", hubApi);
    return fromLoader(loader, true, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromModelFolder(const std::filesystem::path &modelFolder,
                                                                       const HubApiWrapper &hubApi, bool strict) {
    LanguageModelConfigurationFromHub loader(modelFolder, hubApi);
    return fromLoader(loader, false, strict);
}

} // namespace ventrix
