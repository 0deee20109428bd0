/*
 * Turns lists of token strings back into text pieces. makeDecoder chooses a decoder class from the
 * config's "type". A Sequence builds its children through the same factory and runs them in order,
 * each one consuming the previous one's output. Each decode returns a new list, and several
 * decoders merge runs of tokens, so the number of tokens can drop to one. Byte-level and
 * byte-fallback decoding rebuild raw bytes and pass them through repairedUTF8, which replaces
 * malformed sequences.
 */
#include "VentrixCore/Tokenizers/Decoder.h"

#include "VentrixCore/Tokenizers/ByteLevelAlphabet.h"
#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

namespace {

std::string replaceAllLiteral(std::string_view text, std::string_view find, std::string_view replacement) {
    // An empty search string would match at every position, so the text is returned as it is.
    if (find.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    // The search resumes after the text it just replaced, so matches never overlap: "aaa" with
    // find "aa" is replaced only once.
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, position)) {
        out.append(text, position, at - position);
        out += replacement;
        position = at + find.size();
    }
    out.append(text, position);
    return out;
}

} // namespace

// Copies well-formed UTF-8 and writes U+FFFD for each malformed sequence that decode reports.
std::string repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[offset]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++offset;
            continue;
        }
        std::size_t start = offset;
        char32_t scalar = Utf8Text::decode(bytes, offset);
        // A decoded U+FFFD counts as malformed unless the source really was the three bytes EF BF
        // BD, an encoded U+FFFD.
        bool wellFormed = !(scalar == 0xFFFD && !(offset - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD"));
        if (wellFormed) out.append(bytes, start, offset - start);
        else out += "\xEF\xBF\xBD";
    }
    return out;
}

std::shared_ptr<const Decoder> makeDecoder(const std::optional<Config> &config,
                                           const std::optional<std::set<std::string>> &addedTokens) {
    // A missing config or one without a "type" string means no decoder, not an error. An unknown
    // type throws instead.
    if (!config) return nullptr;
    auto type = ConfigReader::string(ConfigReader::member(*config, "type"));
    if (!type) return nullptr;
    if (*type == "Sequence") return std::make_shared<DecoderSequence>(*config);
    if (*type == "WordPiece") return std::make_shared<WordPieceDecoder>(*config);
    if (*type == "ByteLevel")
        return std::make_shared<ByteLevelDecoder>(*config, addedTokens.value_or(std::set<std::string>{}));
    if (*type == "Replace") return std::make_shared<ReplaceDecoder>(*config);
    if (*type == "ByteFallback") return std::make_shared<ByteFallbackDecoder>(*config);
    if (*type == "Fuse") return std::make_shared<FuseDecoder>(*config);
    if (*type == "Strip") return std::make_shared<StripDecoder>(*config);
    if (*type == "Metaspace") return std::make_shared<MetaspaceDecoder>(*config);
    throw TokenizerError::invalidTokenizerData("Unsupported Decoder type: " + *type);
}

DecoderSequence::DecoderSequence(const Config &config) {
    auto elements = ConfigReader::array(ConfigReader::member(config, "decoders"));
    if (!elements) throw TokenizerError::invalidTokenizerData("No decoders in Sequence");
    for (const Config &element : *elements)
        if (auto decoder = makeDecoder(element)) decoders_.push_back(std::move(decoder));
}

Decoder::Tokens DecoderSequence::decode(const Tokens &tokens) const {
    // Copied because every stage builds a new list from the previous one.
    Tokens current = tokens;
    for (const auto &decoder : decoders_) current = decoder->decode(current);
    return current;
}

WordPieceDecoder::WordPieceDecoder(const Config &config) {
    auto prefix = ConfigReader::string(ConfigReader::member(config, "prefix"));
    if (!prefix) throw TokenizerError::invalidTokenizerData("Missing `prefix` configuration for WordPieceDecoder.");
    prefix_ = *prefix;
    cleanup_ = ConfigReader::boolean(ConfigReader::member(config, "cleanup")).value_or(false);
    // Compiled once and shared by all instances. Replacing with $1 removes the whitespace before
    // punctuation and contractions, so " ." becomes ".".
    static const auto pattern = RegularExpression::compileTrusted("\\s(\\.|\\?|\\!|\\,|'\\s|n't|'m|'s|'ve|'re)");
    re_ = pattern;
}

std::string WordPieceDecoder::cleanedUp(const std::string &text) const {
    return replaceAllLiteral(re_->replaceAll(text, "$1"), " do not", " don't");
}

Decoder::Tokens WordPieceDecoder::decode(const Tokens &tokens) const {
    Tokens out;
    out.reserve(tokens.size());
    // The first token is kept as it is. A later token has the prefix stripped when it starts with
    // it, and otherwise gets a leading blank. With prefix "##", "un", "##aff" and "able" give
    // "un", "aff" and " able".
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string piece;
        if (i == 0) piece = tokens[i];
        else if (!prefix_.empty() && tokens[i].starts_with(prefix_)) piece = tokens[i].substr(prefix_.size());
        else if (prefix_.empty()) piece = tokens[i];
        else piece = " " + tokens[i];
        // Cleanup runs on each piece separately, so a pattern that spans two pieces is not
        // matched.
        out.push_back(cleanup_ ? cleanedUp(piece) : std::move(piece));
    }
    return out;
}

// Copied into the container whose count() decode calls.
ByteLevelDecoder::ByteLevelDecoder(const Config &, std::set<std::string> addedTokens)
    : addedTokens_(addedTokens.begin(), addedTokens.end()) {}

std::string ByteLevelDecoder::bytesToText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        auto lead = static_cast<unsigned char>(text[offset]);
        char32_t c;
        if (lead < 0x80) {
            c = lead;
            ++offset;
        } else if ((lead & 0xE0) == 0xC0 && offset + 1 < text.size() &&
                   (static_cast<unsigned char>(text[offset + 1]) & 0xC0) == 0x80 && lead >= 0xC2) {
            // The whole alphabet is one or two bytes long: decode those here.
            c = (static_cast<char32_t>(lead & 0x1F) << 6) | (static_cast<unsigned char>(text[offset + 1]) & 0x3F);
            offset += 2;
        } else {
            c = Utf8Text::decode(text, offset);
        }
        int byte = ByteLevelAlphabet::byteOfCharacter(c);
        // A character outside the alphabet stands for no byte; it is kept as it is.
        if (byte >= 0) bytes.push_back(static_cast<char>(byte));
        else bytes.append(text, start, offset - start);
    }
    // Tokens can cut a multi-byte character in half, so the rebuilt bytes may not be valid UTF-8.
    return repairedUTF8(bytes);
}

Decoder::Tokens ByteLevelDecoder::decode(const Tokens &tokens) const {
    Tokens out;
    std::string pending;
    for (const auto &token : tokens) {
        // Added tokens are emitted unchanged and end the current run. Runs of other tokens are
        // joined before conversion, so a character split over tokens comes back whole: "Ã" and "©"
        // become the bytes C3 A9, which is "é".
        if (!addedTokens_.empty() && addedTokens_.count(token)) {
            if (!pending.empty()) {
                out.push_back(bytesToText(pending));
                pending.clear();
            }
            out.push_back(token);
        } else {
            pending += token;
        }
    }
    if (!pending.empty()) out.push_back(bytesToText(pending));
    return out;
}

ReplaceDecoder::ReplaceDecoder(const Config &config) : pattern_(StringReplacePattern::read(config)) {}

Decoder::Tokens ReplaceDecoder::decode(const Tokens &tokens) const {
    // When the config yields no pattern, the tokens pass through unchanged.
    if (!pattern_) return tokens;
    Tokens out;
    out.reserve(tokens.size());
    for (const auto &token : tokens) out.push_back(pattern_->replace(token));
    return out;
}

int ByteFallbackDecoder::byteValue(std::string_view token) {
    // Exactly "<0x", two hexadecimal digits, ">" (six characters; the digits are single bytes).
    if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return -1;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int high = hex(token[3]), low = hex(token[4]);
    if (high < 0 || low < 0) return -1;
    return high * 16 + low;
}

Decoder::Tokens ByteFallbackDecoder::decode(const Tokens &tokens) const {
    Tokens out;
    std::string pending;
    for (const auto &token : tokens) {
        int value = byteValue(token);
        // Consecutive byte tokens are gathered so that a multi-byte character can be rebuilt.
        // "<0xC3>" followed by "<0xA9>" gives "é", while a lone "<0xC3>" becomes U+FFFD.
        if (value >= 0) {
            pending.push_back(static_cast<char>(value));
            continue;
        }
        if (!pending.empty()) {
            out.push_back(repairedUTF8(pending));
            pending.clear();
        }
        out.push_back(token);
    }
    if (!pending.empty()) out.push_back(repairedUTF8(pending));
    return out;
}

Decoder::Tokens FuseDecoder::decode(const Tokens &tokens) const {
    std::string joined;
    // All tokens collapse into one, so an empty input still yields one empty string.
    for (const auto &token : tokens) joined += token;
    return {joined};
}

StripDecoder::StripDecoder(const Config &config) {
    auto content = ConfigReader::string(ConfigReader::member(config, "content"));
    // All three members are required. Start and stop are counts of repetitions, not offsets.
    if (!content) throw TokenizerError::invalidTokenizerData("Incorrect StripDecoder configuration: can't parse `content`.");
    auto start = ConfigReader::integer(ConfigReader::member(config, "start"));
    if (!start) throw TokenizerError::invalidTokenizerData("Incorrect StripDecoder configuration: can't parse `start`.");
    auto stop = ConfigReader::integer(ConfigReader::member(config, "stop"));
    if (!stop) throw TokenizerError::invalidTokenizerData("Incorrect StripDecoder configuration: can't parse `stop`.");
    content_ = *content;
    start_ = *start;
    stop_ = *stop;
}

Decoder::Tokens StripDecoder::decode(const Tokens &tokens) const {
    Tokens out;
    out.reserve(tokens.size());
    for (const auto &token : tokens) {
        // Content is compared one grapheme at a time, so content_ matches only a whole grapheme.
        auto boundaries = Utf8Text::graphemeBoundaries(token);
        std::size_t first = 0, last = boundaries.size() - 1;
        auto characterIs = [&](std::size_t i) {
            return std::string_view(token).substr(boundaries[i], boundaries[i + 1] - boundaries[i]) == content_;
        };
        // Strips at most start_ leading and stop_ trailing copies of content_, stopping at the
        // first grapheme that differs. Negative counts strip nothing. With content "_", start 1
        // and stop 0, "__a" becomes "_a".
        for (long long n = 0; n < start_ && first < last && characterIs(first); ++n) ++first;
        for (long long n = 0; n < stop_ && last > first && characterIs(last - 1); ++n) --last;
        // The first < last guards mean a token made only of content_ can shrink to an empty
        // string.
        out.push_back(token.substr(boundaries[first], boundaries[last] - boundaries[first]));
    }
    return out;
}

MetaspaceDecoder::MetaspaceDecoder(const Config &config) {
    addPrefixSpace_ = ConfigReader::boolean(ConfigReader::member(config, "addPrefixSpace")).value_or(false);
    // When "replacement" is missing, "_" is used.
    replacement_ = ConfigReader::string(ConfigReader::member(config, "replacement")).value_or("_");
}

Decoder::Tokens MetaspaceDecoder::decode(const Tokens &tokens) const {
    Tokens out;
    out.reserve(tokens.size());
    for (const auto &token : tokens) out.push_back(replaceAllLiteral(token, replacement_, " "));
    // Only the first token loses its single leading blank, the one its leading replacement turned
    // into. For example, "▁Hello" and "▁world" become "Hello" and " world".
    if (addPrefixSpace_ && !out.empty() && out.front().starts_with(' ')) out.front().erase(0, 1);
    return out;
}

} // namespace ventrix
