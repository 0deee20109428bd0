/*
 * Builds a shared, read-only tokenizer from a hub configuration loader. The tokenizer data is
 * gathered first, and then a tokenizer configuration is required. The hub road looks up the
 * configured "tokenizerClass" in a static table of factories, with every "Fast" removed from the
 * name; an unlisted or absent name gives the plain pre-trained tokenizer, which the folder road
 * always builds. Both public entry points create the loader in "locate" mode, so tokenizerDataOf
 * may read the located file with the tokenizers' own reader.
 */
#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/LlamaPreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/TokenizerFileReader.h"

namespace ventrix {

namespace {

// Removes every occurrence, so "LlamaTokenizerFast" becomes "LlamaTokenizer". After an erase the
// search resumes at the same index, because the text that followed has moved left onto it.
std::string withoutFast(std::string name) {
    for (std::size_t at = name.find("Fast"); at != std::string::npos; at = name.find("Fast", at)) name.erase(at, 4);
    return name;
}

/// The tokenizer data the loader parsed or, when it only found the file, read by the tokenizers'
/// own reader; a file that reader leaves alone is parsed by the loader, with its errors.
TokenizerData tokenizerDataOf(const LanguageModelConfigurationFromHub &loader) {
    const auto loaded = loader.configurations();
    // This path is taken only when the loader parsed no data but knows the file. If readFile gives
    // nothing, control falls through to the loader's own parse below.
    if (loaded.tokenizerData.isNull() && !loaded.tokenizerDataFile.empty())
        if (auto read = TokenizerFileReader::readFile(loaded.tokenizerDataFile)) return std::move(*read);
    return TokenizerData{loader.tokenizerData(), nullptr};
}

} // namespace

// The function-local static is built once, on first use; its single row is the only class name
// that does not end in the plain tokenizer.
const std::unordered_map<std::string, AutoTokenizerWrapper::TokenizerFactory> &AutoTokenizerWrapper::tokenizerClasses() {
    static const std::unordered_map<std::string, TokenizerFactory> table = {
        {"LlamaTokenizer",
         [](const Config &tokenizerConfig, const TokenizerData &tokenizerData, bool strict) {
             return std::make_shared<const LlamaPreTrainedTokenizer>(tokenizerConfig, tokenizerData, strict);
         }},
    };
    return table;
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::makeTokenizer(const Config &tokenizerConfig,
                                                                     const TokenizerData &tokenizerData, bool strict) {
    // A missing or non-string "tokenizerClass" skips the table.
    if (auto className = ConfigReader::string(ConfigReader::member(tokenizerConfig, "tokenizerClass"))) {
        const auto &table = tokenizerClasses();
        // Looking up "LlamaTokenizerFast" strips it to "LlamaTokenizer" and so finds the Llama
        // row; any other name falls through to the plain tokenizer.
        if (auto row = table.find(withoutFast(*className)); row != table.end())
            return row->second(tokenizerConfig, tokenizerData, strict);
    }
    // Without a class name the plain tokenizer's model choice reports what is missing.
    return std::make_shared<const PreTrainedTokenizer>(tokenizerConfig, tokenizerData, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromLoader(const LanguageModelConfigurationFromHub &loader,
                                                                  bool useClassTable, bool strict) {
    // The load's own failures come first, those of the tokenizer file next, as when the load
    // parses every file itself.
    const TokenizerData tokenizerData = tokenizerDataOf(loader);
    auto tokenizerConfig = loader.tokenizerConfig();
    // This check runs after the data read, so errors from the data file win over a missing
    // configuration.
    if (!tokenizerConfig) throw TokenizerError::missingConfig();
    if (useClassTable) return makeTokenizer(*tokenizerConfig, tokenizerData, strict);
    return std::make_shared<const PreTrainedTokenizer>(*tokenizerConfig, tokenizerData, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromPretrained(const std::string &modelName,
                                                                      const HubApiWrapper &hubApi, bool strict) {
    // Always revision "main"; the class table is used below.
    LanguageModelConfigurationFromHub loader(modelName, "main", hubApi,
                                             LanguageModelConfigurationFromHub::TokenizerDataReading::locate);
    return fromLoader(loader, true, strict);
}

std::shared_ptr<const Tokenizer> AutoTokenizerWrapper::fromModelFolder(const std::filesystem::path &modelFolder,
                                                                       const HubApiWrapper &hubApi, bool strict) {
    LanguageModelConfigurationFromHub loader(modelFolder, hubApi,
                                             LanguageModelConfigurationFromHub::TokenizerDataReading::locate);
    // `false`: a folder never consults the class table.
    return fromLoader(loader, false, strict);
}

} // namespace ventrix
