/*
 * Builds normalizers from the "type" member of a configuration and implements each kind as a pure
 * text-to-text rewrite. A Sequence builds its members through the same factory and feeds each
 * one's output into the next. The Unicode work (decoding, case mapping, normal forms, grapheme
 * boundaries) is delegated to Utf8Text, and the code here decides which characters are kept,
 * dropped or turned into blanks.
 */
#include "VentrixCore/Tokenizers/Normalizer.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TextSplitting.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

std::shared_ptr<const Normalizer> makeNormalizer(const std::optional<Config> &config) {
    if (!config) return nullptr;
    auto type = ConfigReader::string(ConfigReader::member(*config, "type"));
    if (!type) return nullptr;
    if (*type == "Sequence") return std::make_shared<NormalizerSequence>(*config);
    if (*type == "Prepend") return std::make_shared<PrependNormalizer>(*config);
    if (*type == "Replace") return std::make_shared<ReplaceNormalizer>(*config);
    if (*type == "Lowercase") return std::make_shared<LowercaseNormalizer>(*config);
    if (*type == "NFD") return std::make_shared<NFDNormalizer>(*config);
    if (*type == "NFC") return std::make_shared<NFCNormalizer>(*config);
    if (*type == "NFKD") return std::make_shared<NFKDNormalizer>(*config);
    if (*type == "NFKC") return std::make_shared<NFKCNormalizer>(*config);
    // Both spellings build the same normalizer.
    if (*type == "Bert" || *type == "BertNormalizer") return std::make_shared<BertNormalizer>(*config);
    if (*type == "Precompiled") return std::make_shared<PrecompiledNormalizer>(*config);
    if (*type == "StripAccents") return std::make_shared<StripAccentsNormalizer>(*config);
    if (*type == "Strip") return std::make_shared<StripNormalizer>(*config);
    throw TokenizerError::invalidTokenizerData("Unsupported Normalizer type: " + *type);
}

NormalizerSequence::NormalizerSequence(const Config &config) {
    auto elements = ConfigReader::array(ConfigReader::member(config, "normalizers"));
    // Elements without a string type yield no normalizer and are skipped, so a Sequence may end up
    // empty and then returns its input unchanged.
    if (!elements) throw TokenizerError::invalidTokenizerData("No normalizers in Sequence");
    for (const Config &element : *elements)
        if (auto normalizer = makeNormalizer(element)) normalizers_.push_back(std::move(normalizer));
}

std::string NormalizerSequence::normalize(std::string_view text) const {
    std::string current(text);
    for (const auto &normalizer : normalizers_) current = normalizer->normalize(current);
    return current;
}

PrependNormalizer::PrependNormalizer(const Config &config)
    : prepend_(ConfigReader::string(ConfigReader::member(config, "prepend")).value_or("")) {}

std::string PrependNormalizer::normalize(std::string_view text) const {
    std::string out;
    out.reserve(prepend_.size() + text.size());
    out += prepend_;
    out += text;
    return out;
}

ReplaceNormalizer::ReplaceNormalizer(const Config &config) : pattern_(StringReplacePattern::read(config)) {}

std::string ReplaceNormalizer::normalize(std::string_view text) const {
    // When the configuration has no usable pattern, the text passes through unchanged.
    if (!pattern_) return std::string(text);
    return pattern_->replace(text);
}

std::string LowercaseNormalizer::normalize(std::string_view text) const { return Utf8Text::lowercased(text); }
std::string NFDNormalizer::normalize(std::string_view text) const { return Utf8Text::nfd(text); }
std::string NFCNormalizer::normalize(std::string_view text) const { return Utf8Text::nfc(text); }
std::string NFKDNormalizer::normalize(std::string_view text) const { return Utf8Text::nfkd(text); }
std::string NFKCNormalizer::normalize(std::string_view text) const { return Utf8Text::nfkc(text); }
std::string StripAccentsNormalizer::normalize(std::string_view text) const { return Utf8Text::nfkc(text); }

// Cleaning, Chinese-character handling and lower-casing default to on; accent stripping defaults
// to the lower-casing setting, so lowercase=false alone also keeps accents.
BertNormalizer::BertNormalizer(const Config &config) {
    shouldCleanText_ = ConfigReader::boolean(ConfigReader::member(config, "cleanText")).value_or(true);
    shouldHandleChineseChars_ =
        ConfigReader::boolean(ConfigReader::member(config, "handleChineseChars")).value_or(true);
    shouldLowercase_ = ConfigReader::boolean(ConfigReader::member(config, "lowercase")).value_or(true);
    shouldStripAccents_ =
        ConfigReader::boolean(ConfigReader::member(config, "stripAccents")).value_or(shouldLowercase_);
}

bool BertNormalizer::isChineseCharacter(char32_t c) {
    // The CJK unified ideograph block, its extensions A through E and both compatibility ideograph
    // blocks.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2CEAF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Steps run in a fixed order: the cleaning and Chinese pass, then accent removal, then
// lower-casing. For example "A\r\n中" becomes "A  中 ", one blank for the line break and one on each
// side of the ideograph.
std::string BertNormalizer::normalize(std::string_view text) const {
    std::string current(text);
    if (shouldCleanText_ || shouldHandleChineseChars_) {
        // Character by character in code points: a joiner or another invisible format character
        // inside a word goes even when it would belong to the letter before it on screen, and
        // the vocabulary then finds the word's pieces.
        std::string out;
        out.reserve(current.size() + 8);
        for (std::size_t offset = 0; offset < current.size();) {
            std::size_t start = offset;
            // decode moves offset past one code point, so bytes [start, offset) are that
            // character's own encoding and are copied unchanged.
            char32_t c = Utf8Text::decode(current, offset);
            if (shouldCleanText_) {
                if (c == U'\t' || c == U'\n' || c == U'\r') {
                    // A line break written as CR LF is one break and gives one blank.
                    if (c == U'\r' && offset < current.size() && current[offset] == '\n') ++offset;
                    out.push_back(' ');
                    continue;
                }
                // NUL, the replacement character and invisible control or format characters carry
                // nothing a vocabulary could hold; they are dropped.
                if (c == 0 || c == 0xFFFD || Utf8Text::isControlLike(c)) continue;
            }
            // This also runs with cleaning off, in which case control characters are kept and only
            // ideographs gain blanks.
            if (shouldHandleChineseChars_ && isChineseCharacter(c)) {
                out.push_back(' ');
                out.append(current, start, offset - start);
                out.push_back(' ');
                continue;
            }
            out.append(current, start, offset - start);
        }
        current = std::move(out);
    }
    if (shouldStripAccents_) {
        // NFD splits accented letters into base plus combining marks, and marks in U+0300–U+036F
        // are then dropped: "é" becomes "e" and U+0301, leaving "e". Marks outside that block
        // remain.
        std::string decomposed = Utf8Text::nfd(current);
        std::string kept;
        kept.reserve(decomposed.size());
        for (std::size_t offset = 0; offset < decomposed.size();) {
            std::size_t start = offset;
            char32_t c = Utf8Text::decode(decomposed, offset);
            if (c >= 0x300 && c <= 0x36F) continue;
            kept.append(decomposed, start, offset - start);
        }
        current = std::move(kept);
    }
    if (shouldLowercase_) current = Utf8Text::lowercased(current);
    return current;
}

// Each code point is dropped, turned into one blank, or copied as it stands; NFKC then runs on the
// result. For example "a\tb\x01" becomes "a b". U+2581 is among the characters turned into blanks.
std::string PrecompiledNormalizer::normalize(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    bool hasFullwidthTilde = false;
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        char32_t c = Utf8Text::decode(text, offset);
        if ((c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) || c == 0x7F || c == 0x8F || c == 0x9F)
            continue;
        if (c == 0x9 || c == 0xA || c == 0xC || c == 0xD || c == 0x1680 || (c >= 0x200B && c <= 0x200F) ||
            c == 0x2028 || c == 0x2029 || c == 0x2581 || c == 0xFEFF || c == 0xFFFD) {
            out.push_back(' ');
            continue;
        }
        if (c == 0xFF5E) hasFullwidthTilde = true;
        out.append(text, start, offset - start);
    }
    // Without a fullwidth tilde the whole text is normalised at once, the usual case.
    if (!hasFullwidthTilde) return Utf8Text::nfkc(out);
    // The compatibility mapping would turn the fullwidth tilde into "~": normalise the text between
    // tildes and join the pieces with the tilde again.
    static const std::string tilde = "\xEF\xBD\x9E";
    std::string joined;
    bool first = true;
    for (const std::string &piece : TextSplitting::splitOnLiteral(out, tilde, false)) {
        if (!first) joined += tilde;
        joined += Utf8Text::nfkc(piece);
        first = false;
    }
    return joined;
}

StripNormalizer::StripNormalizer(const Config &config) {
    leftStrip_ = ConfigReader::boolean(ConfigReader::member(config, "stripLeft")).value_or(true);
    rightStrip_ = ConfigReader::boolean(ConfigReader::member(config, "stripRight")).value_or(true);
}

// Works on grapheme clusters, judging each one by its first scalar, so a blank carrying a
// combining mark is stripped as one unit. boundaries has one more entry than there are clusters,
// so boundaries[last] is the end offset. For example "  ab " becomes "ab", and text that is all
// white space becomes empty.
std::string StripNormalizer::normalize(std::string_view text) const {
    auto boundaries = Utf8Text::graphemeBoundaries(text);
    std::size_t first = 0, last = boundaries.size() - 1; // characters [first, last)
    auto isSpace = [&](std::size_t i) {
        return Utf8Text::isWhiteSpace(Utf8Text::firstScalar(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i])));
    };
    if (leftStrip_)
        while (first < last && isSpace(first)) ++first;
    if (rightStrip_)
        while (last > first && isSpace(last - 1)) --last;
    return std::string(text.substr(boundaries[first], boundaries[last] - boundaries[first]));
}

} // namespace ventrix
