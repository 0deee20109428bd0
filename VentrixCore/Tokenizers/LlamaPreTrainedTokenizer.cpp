/*
 * Adapts the generic pre-trained tokenizer to Llama-style settings: the tokenizer data is
 * rewritten before the base class is built, and non-legacy mode gets a Metaspace pre-tokenizer in
 * place of the normalizer. A template post-processor is built from the begin and end token flags
 * unless the data already has one. In non-legacy mode, tokenize puts a metaspace in front of the
 * text and removes it again when it stands alone before a special token.
 */
#include "VentrixCore/Tokenizers/LlamaPreTrainedTokenizer.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"

namespace ventrix {

namespace {

const std::string metaspace = "\xE2\x96\x81"; // U+2581

} // namespace

bool LlamaPreTrainedTokenizer::readLegacy(const Config &tokenizerConfig) {
    // A missing or non-boolean "legacy" member counts as legacy mode, so only an explicit false
    // turns the rewrites on.
    return ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "legacy")).value_or(true);
}

std::optional<Config> LlamaPreTrainedTokenizer::llamaPostProcessorConfig(const Config &tokenizerConfig,
                                                                          const Config &tokenizerData) {
    // makePostProcessor throws for an unsupported type, so an unknown post-processor fails here
    // before any template is built.
    auto existing = makePostProcessor(ConfigReader::member(tokenizerData, "postProcessor"));
    if (existing && dynamic_cast<const TemplateProcessing *>(existing.get())) return std::nullopt;

    // Comparing the optional with true makes an absent flag mean false; a requested token with no
    // readable text throws rather than leaving a gap in the template.
    bool addBos = ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "addBosToken")) == true;
    auto bos = ConfigReader::tokenTextOfEntry(ConfigReader::member(tokenizerConfig, "bosToken"));
    if (addBos && !bos) throw TokenizerError::mismatchedConfig("add_bos_token is True but bos_token is nil");
    bool addEos = ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "addEosToken")) == true;
    auto eos = ConfigReader::tokenTextOfEntry(ConfigReader::member(tokenizerConfig, "eosToken"));
    if (addEos && !eos) throw TokenizerError::mismatchedConfig("add_eos_token is True but eos_token is nil");

    auto special = [](const std::string &text, int typeId) {
        return Config::dictionary({{"SpecialToken", Config::dictionary({{"id", Config(text)}, {"type_id", typeId}})}});
    };
    auto sequence = [](const char *id, int typeId) {
        return Config::dictionary({{"Sequence", Config::dictionary({{"id", Config(id)}, {"type_id", typeId}})}});
    };
    Config::Array single;
    if (addBos) single.push_back(special(*bos, 0));
    single.push_back(sequence("A", 0));
    if (addEos) single.push_back(special(*eos, 0));
    // The pair template starts as a copy of the single one: with only add_bos_token set and bos
    // "<s>", single is [<s>, A] and pair is [<s>, A, <s>, B], the second half with type id 1.
    Config::Array pair = single;
    if (addBos) pair.push_back(special(*bos, 1));
    pair.push_back(sequence("B", 1));
    if (addEos) pair.push_back(special(*eos, 1));
    return Config::dictionary(
        {{"type", Config("TemplateProcessing")}, {"single", Config(std::move(single))}, {"pair", Config(std::move(pair))}});
}

TokenizerData LlamaPreTrainedTokenizer::rewrittenTokenizerData(const Config &tokenizerConfig,
                                                               const TokenizerData &data) {
    const Config &tokenizerData = data.config;
    bool legacy = readLegacy(tokenizerConfig);
    Config::Dictionary entries;
    // Configuration that is not a dictionary gives an empty entry set, so the result then holds
    // only the entries added below.
    if (const auto *original = tokenizerData.dictionaryValue()) entries = *original;
    if (!legacy) {
        entries.erase(BinaryDistinctString("normalizer"));
        entries[BinaryDistinctString("pre_tokenizer")] = Config::dictionary({
            {"type", Config("Metaspace")},
            {"replacement", Config(metaspace)},
            {"add_prefix_space", Config(true)},
            {"prepend_scheme", Config("first")},
        });
    }
    // The override is computed from the post-processor as the file gave it.
    if (auto postProcessor = llamaPostProcessorConfig(tokenizerConfig, tokenizerData))
        entries[BinaryDistinctString("post_processor")] = *postProcessor;
    return TokenizerData{Config(std::move(entries)), data.modelTables};
}

// isLegacy_ is read from the same configuration the rewrite used, so tokenize follows the same
// mode as the data.
LlamaPreTrainedTokenizer::LlamaPreTrainedTokenizer(const Config &tokenizerConfig, const TokenizerData &tokenizerData,
                                                   bool strict)
    : PreTrainedTokenizer(tokenizerConfig, rewrittenTokenizerData(tokenizerConfig, tokenizerData), strict),
      isLegacy_(readLegacy(tokenizerConfig)) {}

std::vector<std::string> LlamaPreTrainedTokenizer::tokenize(std::string_view text) const {
    if (isLegacy_ || text.empty()) return PreTrainedTokenizer::tokenize(text);
    std::string prepared = metaspace;
    prepared.reserve(text.size() + metaspace.size());
    for (std::size_t at = 0; at < text.size();) {
        // A literal metaspace in the input becomes a blank, like a typed space, after the one
        // metaspace put in front.
        if (text.compare(at, metaspace.size(), metaspace) == 0) {
            prepared.push_back(' ');
            at += metaspace.size();
        } else {
            prepared.push_back(text[at++]);
        }
    }
    auto tokens = PreTrainedTokenizer::tokenize(prepared);
    // For "<s>Hi" the prepared text puts a metaspace before "<s>"; when that yields a lone
    // metaspace token followed by a special token, it is removed so the special token comes first.
    if (tokens.size() >= 2 && tokens[0] == metaspace && isSpecialToken(tokens[1])) tokens.erase(tokens.begin());
    return tokens;
}

} // namespace ventrix
