/*
 * Builds a complete tokenizer from a tokenizer configuration and tokenizer data, and runs text
 * through it in both directions. The constructor collects added and special tokens and builds the
 * added-token matcher, the optional pre-tokenizer, normalizer, post-processor and decoder, and
 * finally the model chosen by class name. tokenize splits text on added tokens, sends every other
 * section through the normalizer, pre-tokenizer and model, and fuses unknown tokens within each
 * section. encode adds post-processing and id lookup on top of tokenize. decode maps ids back to
 * tokens, runs the decoder, joins the tokens and tidies spaces.
 */
#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"

#include "VentrixCore/Tokenizers/BPETokenizer.h"
#include "VentrixCore/Tokenizers/BertTokenizer.h"
#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/UnigramTokenizer.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <algorithm>
#include <cstdio>

namespace ventrix {

namespace {

// Added and special tokens are stored and looked up in NFC form, so composed and decomposed
// spellings of the same text match.
std::string composed(std::string_view text) { return Utf8Text::nfc(text); }

// Replaces non-overlapping matches from left to right, so replaceAll("aaa", "aa", "b") gives "ba".
// When there is no match, the input is returned without building a copy. Every caller here passes
// a non-empty find.
std::string replaceAll(std::string text, std::string_view find, std::string_view replacement) {
    std::size_t at = text.find(find);
    if (at == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    for (; at != std::string::npos; at = text.find(find, position)) {
        out.append(text, position, at - position);
        out += replacement;
        position = at + find.size();
    }
    out.append(text, position);
    return out;
}

// characters is the content's grapheme count, and it serves only as the sort key for matcher
// order.
struct AddedTokenInOrder {
    AddedTokenMatcher::Token token;
    std::size_t characters;
};

} // namespace

// The table is built on first use and then shared. Names are compared after "Fast" has been
// stripped, and the first row with an equal name is used.
const std::vector<std::pair<std::string, PreTrainedTokenizer::ModelFactory>> &
PreTrainedTokenizer::tokenizerModelClasses() {
    static const std::vector<std::pair<std::string, ModelFactory>> table = [] {
        using AddedTokens = std::unordered_map<std::string, int>;
        ModelFactory bert = [](const Config &c, const Config &d, const AddedTokens &a, const TokenizerModelTables *t) {
            return std::shared_ptr<const TokenizingModel>(BertTokenizer::make(c, d, a, t));
        };
        ModelFactory bpe = [](const Config &c, const Config &d, const AddedTokens &a, const TokenizerModelTables *t) {
            return std::shared_ptr<const TokenizingModel>(BPETokenizer::make(c, d, a, t));
        };
        ModelFactory t5 = [](const Config &c, const Config &d, const AddedTokens &a, const TokenizerModelTables *t) {
            return std::shared_ptr<const TokenizingModel>(T5Tokenizer::make(c, d, a, t));
        };
        ModelFactory unigram = [](const Config &c, const Config &d, const AddedTokens &a,
                                  const TokenizerModelTables *t) {
            return std::shared_ptr<const TokenizingModel>(UnigramTokenizer::make(c, d, a, t));
        };
        return std::vector<std::pair<std::string, ModelFactory>>{
            {"BertTokenizer", bert},        {"CodeGenTokenizer", bpe},   {"CodeLlamaTokenizer", bpe},
            {"CohereTokenizer", bpe},       {"DistilbertTokenizer", bert}, {"DistilBertTokenizer", bert},
            {"FalconTokenizer", bpe},       {"GemmaTokenizer", bpe},     {"GPT2Tokenizer", bpe},
            {"LlamaTokenizer", bpe},        {"RobertaTokenizer", bpe},   {"T5Tokenizer", t5},
            {"TokenizersBackend", bpe},     {"PreTrainedTokenizer", bpe}, {"Qwen2Tokenizer", bpe},
            {"WhisperTokenizer", bpe},      {"XLMRobertaTokenizer", unigram},
        };
    }();
    return table;
}

// Every "Fast" in the class name is removed, so "GPT2TokenizerFast" finds the GPT2Tokenizer row
// and gets BPE. A missing tokenizerClass throws even when strict is false. An unknown name throws
// when strict is true; otherwise a warning goes to stdout and a BPE model is built.
std::shared_ptr<const TokenizingModel>
PreTrainedTokenizer::makeTokenizerModel(const Config &tokenizerConfig, const Config &tokenizerData,
                                        const std::unordered_map<std::string, int> &addedTokens, bool strict,
                                        const TokenizerModelTables *tables) {
    auto className = ConfigReader::string(ConfigReader::member(tokenizerConfig, "tokenizerClass"));
    if (!className) throw TokenizerError::missingTokenizerClassInConfig();
    std::string name = replaceAll(*className, "Fast", "");
    const auto &table = tokenizerModelClasses();
    auto row = std::find_if(table.begin(), table.end(), [&](const auto &entry) { return entry.first == name; });
    if (row != table.end()) return row->second(tokenizerConfig, tokenizerData, addedTokens, tables);
    if (strict) throw TokenizerError::unsupportedTokenizer(name);
    // The class name comes from a downloaded file: it is printed as an argument, never as a format.
    std::printf("%s\n", ("Warning: Tokenizer model class " + name +
                         " is not registered, falling back to a standard BPE implementation.")
                            .c_str());
    std::fflush(stdout);
    return BPETokenizer::make(tokenizerConfig, tokenizerData, addedTokens, tables);
}

// The first pass takes entries that have both an id and a content. A later entry with the same
// content overwrites the earlier id, and only "special": true makes a token special. The second
// pass collects matcher tokens from every dictionary entry that has content, even one without an
// id.
PreTrainedTokenizer::PreTrainedTokenizer(const Config &tokenizerConfig, const TokenizerData &data, bool strict)
    : tokenizerConfig_(tokenizerConfig) {
    const Config &tokenizerData = data.config;
    std::unordered_map<std::string, int> addedTokenIds;
    std::vector<AddedTokenInOrder> inOrder;
    if (const auto *added = ConfigReader::array(ConfigReader::member(tokenizerData, "addedTokens"))) {
        for (const Config &element : *added) {
            auto id = ConfigReader::integer(ConfigReader::member(element, "id"));
            auto content = ConfigReader::string(ConfigReader::member(element, "content"));
            if (!id || !content) continue;
            addedTokenIds[*content] = static_cast<int>(*id);
            if (ConfigReader::boolean(ConfigReader::member(element, "special")) == true)
                specialTokens_[composed(*content)] = static_cast<int>(*id);
        }
        for (const Config &element : *added) {
            if (!ConfigReader::isDictionary(element)) continue;
            auto content = ConfigReader::string(ConfigReader::member(element, "content"));
            if (!content) continue;
            inOrder.push_back({{*content, ConfigReader::boolean(ConfigReader::member(element, "lstrip")) == true,
                                ConfigReader::boolean(ConfigReader::member(element, "rstrip")) == true},
                               Utf8Text::graphemeCount(*content)});
        }
    }
    // Longest first, so that a token that begins with another token wins over it.
    std::stable_sort(inOrder.begin(), inOrder.end(),
                     [](const auto &a, const auto &b) { return a.characters > b.characters; });
    // The stable sort keeps file order among tokens with the same grapheme count; after it, the
    // counts are dropped.
    std::vector<AddedTokenMatcher::Token> tokens;
    tokens.reserve(inOrder.size());
    for (auto &entry : inOrder) tokens.push_back(std::move(entry.token));
    // No added tokens: no matcher, and every text is one section.
    if (!tokens.empty()) addedTokenMatcher_ = std::make_unique<const AddedTokenMatcher>(std::move(tokens));

    // addedTokens_ holds composed texts for isAddedToken, while the decoder receives the raw
    // texts.
    std::set<std::string> addedTokenTexts;
    for (const auto &[text, id] : addedTokenIds) {
        addedTokens_.insert(composed(text));
        addedTokenTexts.insert(text);
    }
    // decode reads these ids to drop special tokens.
    for (const auto &[text, id] : specialTokens_) specialTokenIds_.insert(id);

    // Each component is null when its member is missing or has no string type.
    preTokenizer_ = makePreTokenizer(ConfigReader::member(tokenizerData, "preTokenizer"));
    normalizer_ = makeNormalizer(ConfigReader::member(tokenizerData, "normalizer"));
    postProcessor_ = makePostProcessor(ConfigReader::member(tokenizerData, "postProcessor"));
    decoder_ = makeDecoder(ConfigReader::member(tokenizerData, "decoder"), addedTokenTexts);
    cleanUpTokenizationSpaces_ =
        ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "cleanUpTokenizationSpaces")).value_or(true);
    // The model is built last and receives the raw added-token ids gathered above.
    model_ = makeTokenizerModel(tokenizerConfig, tokenizerData, addedTokenIds, strict, data.modelTables.get());
}

bool PreTrainedTokenizer::isAddedToken(std::string_view text) const {
    return addedTokens_.count(composed(text)) > 0;
}

bool PreTrainedTokenizer::isSpecialToken(std::string_view text) const {
    return specialTokens_.count(composed(text)) > 0;
}

std::vector<std::string> PreTrainedTokenizer::preTokenize(std::string_view text,
                                                          const PreTokenizerOptions &options) const {
    // Without a pre-tokenizer, the whole text is a single piece.
    if (!preTokenizer_) return {std::string(text)};
    return preTokenizer_->preTokenize(text, options);
}

std::string PreTrainedTokenizer::cleanUp(std::string_view text) const {
    if (!cleanUpTokenizationSpaces_) return std::string(text);
    static const std::pair<std::string_view, std::string_view> rules[] = {
        {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"},
        {" n't", "n't"}, {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"},
    };
    // One scan tells which rules can apply at all (usually none); only those run, in order.
    bool applies[std::size(rules)] = {};
    bool any = false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != ' ') continue;
        char next = text[i + 1];
        if (next != '.' && next != '?' && next != '!' && next != ',' && next != '\'' && next != 'n') continue;
        for (std::size_t r = 0; r < std::size(rules); ++r) {
            if (!applies[r] && text.substr(i, rules[r].first.size()) == rules[r].first) applies[r] = any = true;
        }
    }
    std::string result(text);
    if (!any) return result;
    // A rule's replacement can bring a later rule's text together, so later rules run when any
    // earlier one did.
    bool run = false;
    for (std::size_t r = 0; r < std::size(rules); ++r) {
        run = run || applies[r];
        if (run) result = replaceAll(std::move(result), rules[r].first, rules[r].second);
    }
    return result;
}

// Fuses over the whole list, starting at index zero.
std::vector<std::string> PreTrainedTokenizer::fuseUnknown(std::vector<std::string> tokens) const {
    fuseUnknownFrom(tokens, 0);
    return tokens;
}

// Only runs when the model asks for unknown-token fusion. Runs of consecutive unknown tokens from
// first onward are cut to their first token, by compacting in place with a write index, so [a, u,
// u, b, u] becomes [a, u, b, u]. Tokens before first are never read or moved, and the token at
// first is never fused with the one before it.
void PreTrainedTokenizer::fuseUnknownFrom(std::vector<std::string> &tokens, std::size_t first) const {
    if (!model_->fuseUnknownTokens()) return;
    const auto unknownId = model_->unknownTokenId();
    std::size_t kept = first;
    bool previousWasUnknown = false;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        bool unknown = model_->convertTokenToId(tokens[i]) == unknownId;
        // Only kept tokens count: a dropped unknown token follows a kept unknown one.
        if (unknown && previousWasUnknown) continue;
        if (kept != i) tokens[kept] = std::move(tokens[i]);
        ++kept;
        previousWasUnknown = unknown;
    }
    tokens.resize(kept);
}

// Added-token sections are kept as they are, without normalizing. Only section zero gets the
// firstSection option, so when that section is an added token, no section is marked first.
std::vector<std::string> PreTrainedTokenizer::tokenize(std::string_view text) const {
    std::vector<std::string> sections;
    // An empty text has no sections, so it gives no tokens whatever the pre-tokenizer would add.
    if (text.empty()) return {};
    if (addedTokenMatcher_) sections = addedTokenMatcher_->split(text);
    else sections.emplace_back(text);

    // Every section's tokens go straight into one list, sized for the usual few bytes per token,
    // so that a long text's list is not moved again and again while it grows.
    std::vector<std::string> tokens;
    // For example, a 400-byte text with 3 sections reserves 103 entries.
    tokens.reserve(text.size() / 4 + sections.size());
    for (std::size_t index = 0; index < sections.size(); ++index) {
        const std::string &section = sections[index];
        const std::size_t sectionStart = tokens.size();
        if (isAddedToken(section)) {
            tokens.push_back(section);
        } else {
            std::string normalized = normalizer_ ? normalizer_->normalize(section) : section;
            PreTokenizerOptions options;
            if (index == 0) options = {PreTokenizerOption::firstSection};
            if (preTokenizer_) {
                // This buffer is shared within each thread and reused across calls, so it must be
                // cleared because a previous call left pieces in it.
                thread_local std::vector<std::string> pieces;
                pieces.clear();
                preTokenizer_->preTokenize(normalized, options, pieces);
                for (const auto &piece : pieces) model_->tokenize(piece, tokens);
            } else {
                model_->tokenize(normalized, tokens);
            }
        }
        // Unknown tokens of two different sections are never fused.
        fuseUnknownFrom(tokens, sectionStart);
    }
    return tokens;
}

// The post-processor is given no pair sequence. Every resulting token must map to an id, and the
// first one that does not throws, naming that token.
std::vector<int> PreTrainedTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
    std::vector<std::string> tokens = tokenize(text);
    if (postProcessor_) tokens = postProcessor_->postProcess(std::move(tokens), std::nullopt, addSpecialTokens);
    std::vector<int> ids;
    ids.reserve(tokens.size());
    for (const auto &token : tokens) {
        auto id = model_->convertTokenToId(token);
        if (!id) throw TokenizerError::tokenWithoutId(token);
        ids.push_back(*id);
    }
    return ids;
}

// Ids the model cannot map are dropped without error, and special ids are skipped only when asked.
// The decoder's output is sized up first so the join allocates once, and the joined text is then
// passed through cleanUp.
std::string PreTrainedTokenizer::decode(const std::vector<int> &ids, bool skipSpecialTokens) const {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (int id : ids) {
        if (skipSpecialTokens && specialTokenIds_.count(id)) continue;
        if (auto token = model_->convertIdToToken(id)) tokens.push_back(std::move(*token));
    }
    if (decoder_) tokens = decoder_->decode(tokens);
    std::string joined;
    std::size_t size = 0;
    for (const auto &token : tokens) size += token.size();
    joined.reserve(size);
    for (const auto &token : tokens) joined += token;
    return cleanUp(joined);
}

} // namespace ventrix
