/*
 * Builds pre-tokenizers from a configuration's "type" member and uses them to cut text into
 * pieces. makePreTokenizer chooses the class, and each constructor reads its own members, falling
 * back to a default when one is absent. Every class implements the overload that appends to a
 * caller's vector; the base class's returning overloads create a fresh vector and fill it through
 * that overload. PreTokenizerSequence hands each stage's pieces to the next stage, so stages run
 * in configuration order. The options only say whether a text is the first section, and Metaspace
 * is the one class here that reads them.
 */
#include "VentrixCore/Tokenizers/PreTokenizer.h"

#include "VentrixCore/Tokenizers/ByteLevelAlphabet.h"
#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TextSplitting.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"

namespace ventrix {

// The virtual call reaches the subclass's appending overload, so this returns exactly the pieces
// that overload produces for this one text.
std::vector<std::string> PreTokenizer::preTokenize(std::string_view text, const PreTokenizerOptions &options) const {
    std::vector<std::string> pieces;
    preTokenize(text, options, pieces);
    return pieces;
}

// Every text is cut with the same options, and all pieces land in one vector in text order, so
// nothing marks where one text's pieces end and the next text's pieces begin.
std::vector<std::string> PreTokenizer::preTokenize(const std::vector<std::string> &texts,
                                                   const PreTokenizerOptions &options) const {
    std::vector<std::string> pieces;
    for (const auto &text : texts) preTokenize(text, options, pieces);
    return pieces;
}

// A missing configuration or a non-string "type" gives null, which callers treat as no
// pre-tokenizing at all; "Whitespace" and "WhitespaceSplit" both build the same non-space-run
// splitter.
std::shared_ptr<const PreTokenizer> makePreTokenizer(const std::optional<Config> &config) {
    if (!config) return nullptr;
    auto type = ConfigReader::string(ConfigReader::member(*config, "type"));
    if (!type) return nullptr;
    if (*type == "Sequence") return std::make_shared<PreTokenizerSequence>(*config);
    if (*type == "ByteLevel") return std::make_shared<ByteLevelPreTokenizer>(*config);
    if (*type == "Punctuation") return std::make_shared<PunctuationPreTokenizer>(*config);
    if (*type == "Digits") return std::make_shared<DigitsPreTokenizer>(*config);
    if (*type == "Split") return std::make_shared<SplitPreTokenizer>(*config);
    if (*type == "Whitespace" || *type == "WhitespaceSplit") return std::make_shared<WhitespacePreTokenizer>(*config);
    if (*type == "Metaspace") return std::make_shared<MetaspacePreTokenizer>(*config);
    if (*type == "BertPreTokenizer") return std::make_shared<BertPreTokenizer>(*config);
    throw TokenizerError::invalidTokenizerData("Unsupported PreTokenizer type: " + *type);
}

// A missing or non-array "pretokenizers" member throws. An element without a string type gives
// null and is skipped, while an element with an unknown type throws out of this constructor.
PreTokenizerSequence::PreTokenizerSequence(const Config &config) {
    auto elements = ConfigReader::array(ConfigReader::member(config, "pretokenizers"));
    if (!elements) throw TokenizerError::invalidTokenizerData("No pretokenizers in Sequence");
    for (const Config &element : *elements)
        if (auto preTokenizer = makePreTokenizer(element)) preTokenizers_.push_back(std::move(preTokenizer));
}

// The whole text starts as a single piece, and each stage cuts every current piece in order. next
// is cleared before each stage because the swap leaves the previous list in it. With no stages,
// the text comes out unchanged as one piece.
void PreTokenizerSequence::preTokenize(std::string_view text, const PreTokenizerOptions &options,
                                       std::vector<std::string> &pieces) const {
    std::vector<std::string> current{std::string(text)};
    std::vector<std::string> next;
    for (const auto &preTokenizer : preTokenizers_) {
        next.clear();
        for (const auto &piece : current) preTokenizer->preTokenize(piece, options, next);
        current.swap(next);
    }
    // The pieces are appended, so any pieces the caller already had stay in front of them.
    for (auto &piece : current) pieces.push_back(std::move(piece));
}

// Defaults: no prefix space, trimOffsets on, regex splitting on.
ByteLevelPreTokenizer::ByteLevelPreTokenizer(const Config &config) {
    addPrefixSpace_ = ConfigReader::boolean(ConfigReader::member(config, "addPrefixSpace")).value_or(false);
    trimOffsets_ = ConfigReader::boolean(ConfigReader::member(config, "trimOffsets")).value_or(true);
    useRegex_ = ConfigReader::boolean(ConfigReader::member(config, "useRegex")).value_or(true);
}

// encode puts an encoded space in front of a piece when addPrefixSpace_ is set and the piece does
// not already start with a space. An empty piece therefore becomes just the encoded space.
void ByteLevelPreTokenizer::preTokenize(std::string_view text, const PreTokenizerOptions &,
                                        std::vector<std::string> &pieces) const {
    auto encode = [&](std::string_view piece) {
        std::string out;
        out.reserve(piece.size() + 4);
        if (addPrefixSpace_ && (piece.empty() || piece.front() != ' ')) ByteLevelAlphabet::appendEncoded(out, " ");
        ByteLevelAlphabet::appendEncoded(out, piece);
        pieces.push_back(std::move(out));
    };
    // Without regex splitting, the whole text is encoded as one piece.
    if (!useRegex_) {
        encode(text);
        return;
    }
    // The pattern is built once per process. The range buffer is shared within each thread and
    // reused across calls, so it is not allocated again on every call.
    static const BuiltInPattern pattern(BuiltInPattern::Kind::byteLevel);
    thread_local std::vector<BuiltInPattern::Range> ranges;
    pattern.matchRanges(text, ranges);
    for (const auto &range : ranges) encode(text.substr(range.begin, range.length()));
}

// Only the matched ranges become pieces, and text between matches is dropped. Each piece is copied
// out of the view before the call returns.
void RegexPiecesPreTokenizer::preTokenize(std::string_view text, const PreTokenizerOptions &,
                                          std::vector<std::string> &pieces) const {
    thread_local std::vector<BuiltInPattern::Range> ranges;
    re_.matchRanges(text, ranges);
    for (const auto &range : ranges) pieces.emplace_back(text.substr(range.begin, range.length()));
}

PunctuationPreTokenizer::PunctuationPreTokenizer(const Config &)
    : RegexPiecesPreTokenizer(BuiltInPattern::Kind::punctuation) {}

// When "individualDigits" is true, the singleDigits pattern is used; otherwise the digitRuns
// pattern is used.
DigitsPreTokenizer::DigitsPreTokenizer(const Config &config)
    : RegexPiecesPreTokenizer(ConfigReader::boolean(ConfigReader::member(config, "individualDigits")).value_or(false)
                                  ? BuiltInPattern::Kind::singleDigits
                                  : BuiltInPattern::Kind::digitRuns) {}

WhitespacePreTokenizer::WhitespacePreTokenizer(const Config &)
    : RegexPiecesPreTokenizer(BuiltInPattern::Kind::nonSpaceRuns) {}

BertPreTokenizer::BertPreTokenizer(const Config &) : RegexPiecesPreTokenizer(BuiltInPattern::Kind::bertWords) {}

// "String" is checked before "Regex", so if both are present the literal is used. If neither is
// present, kind_ stays none and text passes through whole. A regex that fails to compile throws
// with its source text.
SplitPreTokenizer::SplitPreTokenizer(const Config &config) {
    auto pattern = ConfigReader::member(config, "pattern");
    if (auto literal = ConfigReader::string(ConfigReader::member(pattern, "String"))) {
        kind_ = PatternKind::string;
        literal_ = *literal;
    } else if (auto regex = ConfigReader::string(ConfigReader::member(pattern, "Regex"))) {
        kind_ = PatternKind::regexp;
        regex_ = RegularExpression::compile(*regex);
        if (!regex_) throw TokenizerError::invalidTokenizerData("Cannot build regexp from " + *regex);
    }
    invert_ = ConfigReader::boolean(ConfigReader::member(config, "invert")).value_or(false);
}

// In the literal case, invert_ is passed negated as the split's third argument.
void SplitPreTokenizer::preTokenize(std::string_view text, const PreTokenizerOptions &,
                                    std::vector<std::string> &pieces) const {
    std::vector<std::string> split;
    switch (kind_) {
    case PatternKind::none:
        pieces.emplace_back(text);
        return;
    case PatternKind::string:
        split = TextSplitting::splitOnLiteral(text, literal_, !invert_);
        break;
    case PatternKind::regexp:
        // The separators are kept whatever "invert" says.
        split = TextSplitting::splitOnPattern(text, *regex_, true);
        break;
    }
    for (auto &piece : split) pieces.push_back(std::move(piece));
}

// replacement defaults to a single space, and strRep defaults to the replacement. Any
// prependScheme other than "first" or "never", including a missing one, means always.
MetaspacePreTokenizer::MetaspacePreTokenizer(const Config &config) {
    addPrefixSpace_ = ConfigReader::boolean(ConfigReader::member(config, "addPrefixSpace")).value_or(false);
    replacement_ = ConfigReader::string(ConfigReader::member(config, "replacement")).value_or(" ");
    stringReplacement_ = ConfigReader::string(ConfigReader::member(config, "strRep")).value_or(replacement_);
    auto scheme = ConfigReader::string(ConfigReader::member(config, "prependScheme"));
    prependScheme_ = scheme == "first" ? PrependScheme::first
                     : scheme == "never" ? PrependScheme::never
                                         : PrependScheme::always;
    // The replacement is searched as a pattern; the usual one (U+2581) has no special meaning there
    // and is found faster by a plain search.
    bool plain = replacement_.find_first_of("\\^$.|?*+()[]{}") == std::string::npos;
    if (!plain) replacementPattern_ = RegularExpression::compile(replacement_);
}

// Each space is swapped for stringReplacement_. Then a prefix is added only when addPrefixSpace_
// is set and the text does not already start with replacement_: always under the always scheme,
// and only for the first section under first. For example, with replacement "_", "a b" becomes
// "_a_b" under always, and that string is split around the "_" matches at offsets 0 and 2.
void MetaspacePreTokenizer::preTokenize(std::string_view text, const PreTokenizerOptions &options,
                                        std::vector<std::string> &pieces) const {
    std::string replaced;
    replaced.reserve(text.size() + 8);
    for (char c : text) {
        if (c == ' ') replaced += stringReplacement_;
        else replaced.push_back(c);
    }
    std::string prefix;
    if (addPrefixSpace_ && !replaced.starts_with(replacement_)) {
        if (prependScheme_ == PrependScheme::always ||
            (prependScheme_ == PrependScheme::first && isFirstSection(options)))
            prefix = stringReplacement_;
    }
    std::string joined = prefix + replaced;
    std::vector<RegularExpression::Range> matches = replacementPattern_
                                                        ? replacementPattern_->matchRanges(joined)
                                                        : TextSplitting::literalMatchRanges(joined, replacement_);
    for (auto &piece : TextSplitting::splitWithSeparatorMode(joined, matches)) pieces.push_back(std::move(piece));
}

} // namespace ventrix
