/*
 * Builds post-processors from a configuration's "type" and, for each kind, assembles the final
 * token list from a first sequence, an optional second sequence and a flag for special tokens.
 * Sequences are moved in where possible through append, which leaves its source empty. A Sequence
 * processor passes the pair only to its first member; each later member sees the combined list
 * alone.
 */
#include "VentrixCore/Tokenizers/PostProcessor.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

namespace {

std::shared_ptr<const PostProcessor> makeOne(const Config &config, const std::string &type) {
    if (type == "TemplateProcessing") return std::make_shared<TemplateProcessing>(config);
    if (type == "ByteLevel") return std::make_shared<ByteLevelPostProcessor>(config);
    if (type == "RobertaProcessing") return std::make_shared<RobertaProcessing>(config);
    if (type == "BertProcessing") return std::make_shared<BertProcessing>(config);
    if (type == "Sequence") return std::make_shared<SequenceProcessing>(config);
    throw TokenizerError::invalidTokenizerData("Unsupported PostProcessor type: " + type);
}

// Only the text half of the returned pair is used by the processors below.
std::pair<int, std::string> requiredToken(const Config &config, const char *key) {
    auto token = ConfigReader::token(ConfigReader::member(config, key));
    if (!token) throw TokenizerError::invalidTokenizerData(std::string("Missing `") + key + "` processor configuration");
    return *token;
}

// When out is still empty, the two buffers are swapped instead of moving elements one by one; in
// both branches the source ends up empty.
void append(PostProcessor::Tokens &out, PostProcessor::Tokens &tokens) {
    if (out.empty()) out.swap(tokens);
    else out.insert(out.end(), std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()));
    tokens.clear();
}

} // namespace

std::shared_ptr<const PostProcessor> makePostProcessor(const std::optional<Config> &config) {
    if (!config) return nullptr;
    auto type = ConfigReader::string(ConfigReader::member(*config, "type"));
    // A configuration without a string type gives no processor; an unknown type throws from
    // makeOne.
    if (!type) return nullptr;
    return makeOne(*config, *type);
}

TemplateProcessing::TemplateProcessing(const Config &config) {
    auto single = ConfigReader::array(ConfigReader::member(config, "single"));
    // Both templates must be present even when only single sequences will be processed.
    if (!single) throw TokenizerError::invalidTokenizerData("Missing `single` processor configuration");
    auto pair = ConfigReader::array(ConfigReader::member(config, "pair"));
    if (!pair) throw TokenizerError::invalidTokenizerData("Missing `pair` processor configuration");
    singleItems_ = readItems(*single);
    pairItems_ = readItems(*pair);
}

std::vector<TemplateProcessing::Item> TemplateProcessing::readItems(const std::vector<Config> &items) {
    std::vector<Item> result;
    for (const Config &item : items) {
        Item read;
        // A SpecialToken id takes precedence; otherwise only a Sequence id of "A" or "B" sets a
        // sequence kind, and any other item keeps the kind an Item starts with.
        if (auto special = ConfigReader::string(ConfigReader::member(ConfigReader::member(item, "SpecialToken"), "id"))) {
            read.kind = Item::Kind::specialToken;
            read.text = *special;
        } else {
            auto sequence = ConfigReader::string(ConfigReader::member(ConfigReader::member(item, "Sequence"), "id"));
            if (sequence == "A") read.kind = Item::Kind::sequenceA;
            else if (sequence == "B") read.kind = Item::Kind::sequenceB;
        }
        result.push_back(std::move(read));
    }
    return result;
}

PostProcessor::Tokens TemplateProcessing::postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const {
    // The pair template is chosen whenever a second sequence is passed, even an empty one. With
    // the template [CLS, A, SEP, A], A is copied at index 1 and moved at index 3.
    const auto &items = tokensPair ? pairItems_ : singleItems_;
    // A template may name a sequence twice: each sequence is moved in at its last mention only.
    std::size_t lastA = items.size(), lastB = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == Item::Kind::sequenceA) lastA = i;
        if (items[i].kind == Item::Kind::sequenceB) lastB = i;
    }
    Tokens out;
    out.reserve(tokens.size() + (tokensPair ? tokensPair->size() : 0) + items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        switch (item.kind) {
        case Item::Kind::specialToken:
            // Without special tokens the sequences still keep their template positions; only the
            // literal tokens are left out.
            if (addSpecialTokens) out.push_back(item.text);
            break;
        case Item::Kind::sequenceA:
            if (i == lastA) append(out, tokens);
            else out.insert(out.end(), tokens.begin(), tokens.end());
            break;
        case Item::Kind::sequenceB:
            // A "B" item in the single template has no second sequence to insert: it adds nothing.
            if (!tokensPair) break;
            if (i == lastB) append(out, *tokensPair);
            else out.insert(out.end(), tokensPair->begin(), tokensPair->end());
            break;
        case Item::Kind::nothing:
            break;
        }
    }
    return out;
}

PostProcessor::Tokens ByteLevelPostProcessor::postProcess(Tokens tokens, std::optional<Tokens>, bool) const {
    // Returns the first sequence unchanged; a second sequence and the flag are not used.
    return tokens;
}

RobertaProcessing::RobertaProcessing(const Config &config) {
    sep_ = requiredToken(config, "sep");
    cls_ = requiredToken(config, "cls");
    // Both settings default to on when missing or not boolean.
    trimOffset_ = ConfigReader::boolean(ConfigReader::member(config, "trimOffset")).value_or(true);
    addPrefixSpace_ = ConfigReader::boolean(ConfigReader::member(config, "addPrefixSpace")).value_or(true);
}

// With addPrefixSpace, one white-space cluster is kept at each end: "  hi  " (6 clusters, leading
// 2, trailing 2) gives first 1 and last 5, so " hi ". Text that is only white space keeps its last
// cluster, "   " giving " ". Without addPrefixSpace only spaces and tabs are trimmed, so "\thi "
// becomes "hi".
std::string RobertaProcessing::trimmed(const std::string &token) const {
    auto boundaries = Utf8Text::graphemeBoundaries(token);
    const std::size_t count = boundaries.size() - 1;
    auto firstScalarOf = [&](std::size_t i) {
        return Utf8Text::firstScalar(std::string_view(token).substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    };
    if (addPrefixSpace_) {
        // Keep the last of the leading white space and the first of the trailing white space.
        std::size_t leading = 0;
        while (leading < count && Utf8Text::isWhiteSpace(firstScalarOf(leading))) ++leading;
        std::size_t trailing = 0;
        while (trailing < count - leading && Utf8Text::isWhiteSpace(firstScalarOf(count - 1 - trailing))) ++trailing;
        std::size_t first = leading > 0 ? leading - 1 : 0;
        std::size_t last = trailing > 0 ? count - trailing + 1 : count; // exclusive
        if (leading == count) {
            // Only white space: the kept leading and trailing characters would overlap; keep one.
            return count == 0 ? token : token.substr(boundaries[count - 1]);
        }
        return token.substr(boundaries[first], boundaries[last] - boundaries[first]);
    }
    std::size_t first = 0, last = count;
    while (first < last && Utf8Text::isSpaceOrTab(firstScalarOf(first))) ++first;
    while (last > first && Utf8Text::isSpaceOrTab(firstScalarOf(last - 1))) --last;
    return token.substr(boundaries[first], boundaries[last] - boundaries[first]);
}

// Special tokens are always added, whatever the flag. The layout is cls A sep for one sequence and
// cls A sep sep B sep for a pair; an empty second sequence is treated as none. With trimOffset
// off, prepared moves the sequence out unchanged.
PostProcessor::Tokens RobertaProcessing::postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool) const {
    auto prepared = [&](Tokens &sequence) {
        if (!trimOffset_) return std::move(sequence);
        Tokens out;
        out.reserve(sequence.size());
        for (const auto &token : sequence) out.push_back(trimmed(token));
        return out;
    };
    Tokens out;
    out.push_back(cls_.second);
    Tokens first = prepared(tokens);
    append(out, first);
    out.push_back(sep_.second);
    if (tokensPair && !tokensPair->empty()) {
        out.push_back(sep_.second);
        Tokens second = prepared(*tokensPair);
        append(out, second);
        out.push_back(sep_.second);
    }
    return out;
}

BertProcessing::BertProcessing(const Config &config) {
    sep_ = requiredToken(config, "sep");
    cls_ = requiredToken(config, "cls");
}

PostProcessor::Tokens BertProcessing::postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const {
    Tokens out;
    // Without special tokens the result is just the first sequence followed by the second.
    if (!addSpecialTokens) {
        out = std::move(tokens);
        if (tokensPair) append(out, *tokensPair);
        return out;
    }
    out.push_back(cls_.second);
    append(out, tokens);
    out.push_back(sep_.second);
    // An empty second sequence gets no closing separator, giving [CLS] A [SEP].
    if (tokensPair && !tokensPair->empty()) {
        append(out, *tokensPair);
        out.push_back(sep_.second);
    }
    return out;
}

SequenceProcessing::SequenceProcessing(const Config &config) {
    auto elements = ConfigReader::array(ConfigReader::member(config, "processors"));
    if (!elements) throw TokenizerError::invalidTokenizerData("Missing `processors` configuration");
    // Elements with no string type are skipped, so the list may hold fewer processors than the
    // array has elements.
    for (const Config &element : *elements)
        if (auto processor = makePostProcessor(element)) processors_.push_back(std::move(processor));
}

PostProcessor::Tokens SequenceProcessing::postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const {
    // With no processors the first sequence is returned on its own.
    if (processors_.empty()) return tokens;
    Tokens current = processors_.front()->postProcess(std::move(tokens), std::move(tokensPair), addSpecialTokens);
    for (std::size_t i = 1; i < processors_.size(); ++i)
        current = processors_[i]->postProcess(std::move(current), std::nullopt, addSpecialTokens);
    return current;
}

} // namespace ventrix
