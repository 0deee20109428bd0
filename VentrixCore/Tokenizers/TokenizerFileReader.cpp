/*
 * Reads tokenizer JSON in one pass with a hand-written cursor parser. Top-level members other than
 * "model" are not interpreted: their raw text slices are kept and handed to nlohmann::json, then
 * converted to Config. "model" is read member by member. A "vocab" object goes into a TokenTable,
 * a "vocab" array into scored pieces, and a "merges" array into a MergeList, while the model's
 * other members are parsed like the top level. Any byte the parser does not accept throws NotRead,
 * and read turns that, along with json and invalid_argument exceptions, into an empty result. A
 * Parser is used once, because readDocument moves its tables out.
 */
#include "VentrixCore/Tokenizers/TokenizerFileReader.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>

namespace ventrix {

namespace {

/// Thrown inside the reader when the text is not in a form it reads; `read` then gives nothing.
struct NotRead {};

/// The length of the well-formed UTF-8 sequence starting at `p` (before `end`), 0 when it is not.
std::size_t utf8SequenceLength(const unsigned char *p, const unsigned char *end) {
    // A continuation byte has the bit pattern 10xxxxxx.
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char lead = p[0];
    std::size_t length;
    // Only the second byte gets a narrowed range, because each of these leads restricts just that
    // byte. Later bytes only need to be continuation bytes.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 would only encode overlong two-byte forms, so valid two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        else if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F; // nothing beyond U+10FFFF
    } else {
        // This covers ASCII (handled by the caller before calling here), stray continuation bytes,
        // and leads F5 and above.
        return 0;
    }
    // Catches truncated sequences and a bad second byte. For example, E0 80 80 fails because 0x80
    // is below the raised floor of 0xA0.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuation(p[i])) return 0;
    return length;
}

// Its state is a cursor `at_` into `text_`; every step advances it and none ever moves it back.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    TokenizerData readDocument() {
        static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        // A leading UTF-8 byte order mark is skipped rather than rejected.
        if (text_.starts_with(byteOrderMark)) at_ = byteOrderMark.size();
        // The stored views point into `text_`, so they stay valid only while the input text lives.
        // They are parsed before readDocument returns.
        std::map<std::string, std::string_view> members; // a key given twice keeps its later value
        std::optional<Config> model;
        readMembers([&](const std::string &key) {
            // A second "model" member replaces the first, because readModel starts by clearing the
            // tables.
            if (key == "model") model = readModel();
            else members.insert_or_assign(key, skipValue());
        });
        skipSpace();
        // Anything after the closing brace other than whitespace means the text is not a single
        // JSON object.
        if (at_ != text_.size()) throw NotRead{};

        Config::Dictionary entries;
        for (const auto &[key, value] : members) entries.emplace(BinaryDistinctString(key), parsed(value));
        if (model) entries.insert_or_assign(BinaryDistinctString("model"), std::move(*model));
        TokenizerData data{Config(std::move(entries)), nullptr};
        // modelTables stays null when the model had no table-form member, leaving everything to
        // `config`.
        if (tables_.vocabulary || tables_.scoredVocabulary || tables_.merges)
            data.modelTables = std::make_shared<const TokenizerModelTables>(std::move(tables_));
        return data;
    }

private:
    /// Reads the object at the cursor, calling `readValue(key)` with the cursor at each value.
    template <typename ReadValue> void readMembers(ReadValue &&readValue) {
        // An empty object is accepted. A trailing comma, as in {"a":1,}, fails because readString
        // then sees '}' where it expects '"'.
        expect('{');
        if (consume('}')) return;
        std::string key;
        do {
            key.clear();
            skipSpace();
            readString(key);
            expect(':');
            skipSpace();
            readValue(key);
        } while (consume(','));
        expect('}');
    }

    /// Reads the array at the cursor, calling `readElement()` with the cursor at each element.
    template <typename ReadElement> void readElements(ReadElement &&readElement) {
        expect('[');
        if (consume(']')) return;
        do {
            skipSpace();
            readElement();
        } while (consume(','));
        expect(']');
    }

    Config readModel() {
        tables_ = TokenizerModelTables{};
        std::map<std::string, std::string_view> members;
        readMembers([&](const std::string &key) {
            // Erasing first makes a repeated key keep its later value. emplace never overwrites,
            // and a later table-form value also resets the earlier tables.
            members.erase(key);
            if (key == "vocab") {
                tables_.vocabulary.reset();
                tables_.scoredVocabulary.reset();
                // Only an object or an array is read as a table. Any other value stays a
                // configuration member for the general reader.
                if (peek() == '{') tables_.vocabulary = readVocabulary();
                else if (peek() == '[') tables_.scoredVocabulary = readScoredVocabulary();
                else members.emplace(key, skipValue());
            } else if (key == "merges") {
                tables_.merges.reset();
                if (peek() == '[') tables_.merges = readMerges();
                else members.emplace(key, skipValue());
            } else {
                members.emplace(key, skipValue());
            }
        });
        Config::Dictionary entries;
        for (const auto &[name, value] : members) entries.emplace(BinaryDistinctString(name), parsed(value));
        return Config(std::move(entries));
    }

    /// {"text": id, ...} with integer ids.
    TokenTable readVocabulary() {
        TokenTable vocabulary;
        // Sized from the text still to come (an entry takes some 30 bytes of JSON), so that a
        // large vocabulary is not rebuilt a dozen times while it grows.
        const std::size_t remaining = text_.size() - at_;
        // For example, 6.4 MB of remaining text reserves 100,000 entries, which gives 262,144
        // slots, the first power of two at least 200,000.
        vocabulary.reserve(remaining / 64, remaining / 8);
        // assign, unlike intern, overwrites an existing entry, so a text given twice keeps its
        // later id.
        readMembers([&](const std::string &text) { vocabulary.assign(text, readInteger()); });
        return vocabulary;
    }

    /// [["text", score], ...].
    std::vector<TokenizerModelTables::ScoredPiece> readScoredVocabulary() {
        std::vector<TokenizerModelTables::ScoredPiece> pieces;
        pieces.reserve((text_.size() - at_) / 64);
        readElements([&] {
            // Each element must be exactly [string, number]. A third element fails at the
            // expect(']').
            TokenizerModelTables::ScoredPiece piece;
            expect('[');
            skipSpace();
            readString(piece.token);
            expect(',');
            skipSpace();
            piece.score = readNumber();
            expect(']');
            pieces.push_back(std::move(piece));
        });
        return pieces;
    }

    /// ["a b", ...] or [["a", "b"], ...].
    MergeList readMerges() {
        MergeList merges;
        const std::size_t remaining = text_.size() - at_;
        // The reservations are estimates from the remaining text. The buffers still grow if the
        // estimate is short.
        merges.reserve(remaining / 32, remaining / 3);
        std::string text;
        readElements([&] {
            text.clear();
            if (peek() == '"') {
                readString(text);
                // The first two of the parts cut at every blank; fewer than two is for the general
                // reader to report.
                std::size_t blank = text.find(' ');
                // "ab" with no blank cannot be split. "a b c" yields left "a" and right "b".
                if (blank == std::string::npos) throw NotRead{};
                std::size_t end = text.find(' ', blank + 1);
                if (end == std::string::npos) end = text.size();
                merges.add(std::string_view(text).substr(0, blank),
                           std::string_view(text).substr(blank + 1, end - blank - 1));
            } else {
                expect('[');
                skipSpace();
                readString(text);
                // Both strings are appended to one buffer and split at the first string's length.
                // For example, ["ab","c"] gives "abc" split after 2 bytes.
                std::size_t leftLength = text.size();
                expect(',');
                skipSpace();
                readString(text);
                expect(']');
                merges.add(std::string_view(text).substr(0, leftLength), std::string_view(text).substr(leftLength));
            }
        });
        return merges;
    }

    // A parse failure throws nlohmann::json::exception, which read catches.
    static Config parsed(std::string_view json) { return Config::fromJSONObject(nlohmann::json::parse(json)); }

    // Only the four JSON whitespace bytes are skipped.
    void skipSpace() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++at_;
        }
    }
    char peek() const {
        // Every read that needs one more byte fails here at the end of the text instead of reading
        // past it.
        if (at_ >= text_.size()) throw NotRead{};
        return text_[at_];
    }
    void expect(char c) {
        skipSpace();
        if (peek() != c) throw NotRead{};
        ++at_;
    }
    // Unlike expect, a missing character is not an error. The loops use this to detect a comma or
    // an end.
    bool consume(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Reads exactly four hex digits in either case. For example, "00e9" gives 0xE9.
    unsigned hexDigits() {
        if (text_.size() - at_ < 4) throw NotRead{};
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else throw NotRead{};
        }
        return value;
    }

    /// Appends the string at the cursor, its escapes decoded, to `out`.
    void readString(std::string &out) {
        if (peek() != '"') throw NotRead{};
        ++at_;
        const auto *bytes = reinterpret_cast<const unsigned char *>(text_.data());
        const auto *end = bytes + text_.size();
        while (true) {
            std::size_t runStart = at_;
            // Copies unescaped bytes as one run rather than byte by byte, and checks that each
            // non-ASCII sequence is well-formed UTF-8.
            while (at_ < text_.size()) {
                unsigned char c = bytes[at_];
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c < 0x80) {
                    ++at_;
                    continue;
                }
                std::size_t length = utf8SequenceLength(bytes + at_, end);
                if (length == 0) throw NotRead{};
                at_ += length;
            }
            out.append(text_, runStart, at_ - runStart);
            char c = peek();
            ++at_;
            if (c == '"') return;
            if (c != '\\') throw NotRead{}; // a raw control character
            char escape = peek();
            ++at_;
            switch (escape) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t scalar = hexDigits();
                // A low surrogate may only follow a high one, so one standing alone is rejected.
                if (scalar >= 0xDC00 && scalar <= 0xDFFF) throw NotRead{};
                if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                    if (text_.substr(at_, 2) != "\\u") throw NotRead{};
                    at_ += 2;
                    char32_t low = hexDigits();
                    if (low < 0xDC00 || low > 0xDFFF) throw NotRead{};
                    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
                }
                Utf8Text::append(out, scalar);
                break;
            }
            default:
                throw NotRead{};
            }
        }
    }

    /// The text of the value at the cursor, passed over without reading it; the general reader
    /// reads (and checks) it later.
    std::string_view skipValue() {
        // Only finds where the value ends. What the value contains is checked when the slice is
        // parsed later.
        const std::size_t start = at_;
        char c = peek();
        if (c == '"') {
            skipString();
        } else if (c == '{' || c == '[') {
            // Both bracket kinds count alike, and strings are skipped whole. In [1,{"a":"]"}], the
            // quoted "]" does not close anything.
            int depth = 0;
            do {
                c = peek();
                if (c == '"') {
                    skipString();
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                else if (c == '}' || c == ']') --depth;
                ++at_;
            } while (depth > 0);
        } else {
            // A literal or a number: up to the next delimiter, looked at one byte at a time.
            static constexpr std::string_view delimiters = ",}] \t\r\n";
            while (at_ < text_.size() && delimiters.find(text_[at_]) == std::string_view::npos) ++at_;
        }
        return text_.substr(start, at_ - start);
    }
    // A backslash consumes the byte after it, so an escaped quote does not end the string.
    void skipString() {
        ++at_;
        while (true) {
            char c = peek();
            ++at_;
            if (c == '"') return;
            if (c == '\\') {
                peek();
                ++at_;
            }
        }
    }

    /// A JSON number's text at the cursor.
    std::string_view numberText() {
        const std::size_t start = at_;
        auto digits = [&] {
            std::size_t first = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            if (at_ == first) throw NotRead{};
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (peek() == '0') ++at_;
        else digits();
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            digits();
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            digits();
        }
        return text_.substr(start, at_ - start);
    }

    /// A plain integer that fits an int; ids written any other way are for the general reader.
    int readInteger() {
        std::string_view number = numberText();
        int value = 0;
        // from_chars must consume the whole text, so "1.0" and "1e3" are rejected. A value beyond
        // int range fails with result_out_of_range.
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size()) throw NotRead{};
        return value;
    }

    double readNumber() {
        std::string_view number = numberText();
        double value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // An exponent too large for a double, such as 1e400, fails here.
        if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) throw NotRead{};
        return value;
    }

    // The parser does not own this text; the caller's string must outlive the Parser.
    std::string_view text_;
    std::size_t at_ = 0;
    TokenizerModelTables tables_;
};

} // namespace

// Only these three exception kinds become an empty result. Others, such as the length_error thrown
// by TokenTable::add, pass through to the caller.
std::optional<TokenizerData> TokenizerFileReader::read(std::string_view text) {
    try {
        return Parser(text).readDocument();
    } catch (const NotRead &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

std::optional<TokenizerData> TokenizerFileReader::readFile(const std::filesystem::path &file) {
    // Binary mode keeps the bytes unchanged, so offsets and UTF-8 checks see the file exactly as
    // stored.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // tellg returns -1 when the size cannot be determined.
    if (size < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    if (!in.read(text.data(), size)) return std::nullopt;
    return read(text);
}

} // namespace ventrix
