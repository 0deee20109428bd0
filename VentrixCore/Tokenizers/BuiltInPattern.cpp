#include "VentrixCore/Tokenizers/BuiltInPattern.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <unicode/uchar.h>

#include <array>

namespace ventrix {

namespace {

// The classes a scanner asks about, as bits of one byte.
enum : std::uint8_t {
    space = 1,       ///< \s: the White_Space property
    letter = 2,      ///< \p{L}
    number = 4,      ///< \p{N}
    digit = 8,       ///< \d: decimal digits (Nd)
    punctuation = 16 ///< \p{P} and the ASCII symbols the pre-tokenizers count as punctuation
};

std::uint8_t classifyBeyondASCII(char32_t c) {
    const auto mask = U_MASK(u_charType(static_cast<UChar32>(c)));
    if (mask & U_GC_L_MASK) return letter;
    if (mask & U_GC_N_MASK) return (mask & U_GC_ND_MASK) ? number | digit : number;
    if (mask & U_GC_P_MASK) return punctuation;
    if ((mask & (U_GC_Z_MASK | U_GC_CC_MASK)) && u_isUWhiteSpace(static_cast<UChar32>(c))) return space;
    return 0;
}

const std::array<std::uint8_t, 128> &asciiClasses() {
    static const std::array<std::uint8_t, 128> table = [] {
        std::array<std::uint8_t, 128> classes{};
        for (char32_t c = 0; c < 128; ++c) {
            classes[c] = classifyBeyondASCII(c);
            bool symbol = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                          (c >= 0x7B && c <= 0x7E);
            if (symbol) classes[c] |= punctuation;
        }
        return classes;
    }();
    return table;
}

/// Reads the text one code point at a time with the classes of each.
class ClassReader {
public:
    explicit ClassReader(std::string_view text) : text_(text), ascii_(asciiClasses()) {}

    std::size_t size() const { return text_.size(); }
    /// The classes of the code point at `offset`; `next` becomes the offset after it.
    std::uint8_t classesAt(std::size_t offset, std::size_t &next) const {
        auto byte = static_cast<unsigned char>(text_[offset]);
        if (byte < 0x80) {
            next = offset + 1;
            return ascii_[byte];
        }
        next = offset;
        return classifyBeyondASCII(Utf8Text::decode(text_, next));
    }
    /// The end of the run from `offset` of code points whose classes `belongs` accepts.
    template <typename Belongs> std::size_t runEnd(std::size_t offset, Belongs &&belongs) const {
        while (offset < text_.size()) {
            std::size_t next;
            if (!belongs(classesAt(offset, next))) break;
            offset = next;
        }
        return offset;
    }

private:
    std::string_view text_;
    const std::array<std::uint8_t, 128> &ascii_;
};

bool isOther(std::uint8_t classes) { return (classes & (space | letter | number)) == 0; }

/// 's|'t|'re|'ve|'m|'ll|'d: the length of the contraction at `offset` (just after the
/// apostrophe), 0 when there is none.
std::size_t contractionLength(std::string_view text, std::size_t offset) {
    static constexpr std::string_view contractions[] = {"s", "t", "re", "ve", "m", "ll", "d"};
    std::string_view rest = text.substr(offset);
    for (std::string_view contraction : contractions)
        if (rest.starts_with(contraction)) return contraction.size();
    return 0;
}

void scanByteLevel(std::string_view text, std::vector<BuiltInPattern::Range> &ranges) {
    const ClassReader reader(text);
    const std::size_t size = text.size();
    auto inClass = [](std::uint8_t wanted) {
        return [wanted](std::uint8_t classes) { return (classes & wanted) != 0; };
    };
    auto others = [](std::uint8_t classes) { return isOther(classes); };
    for (std::size_t position = 0; position < size;) {
        std::size_t next;
        std::uint8_t classes = reader.classesAt(position, next);
        std::size_t end = 0;
        if (text[position] == '\'') {
            if (std::size_t length = contractionLength(text, next)) end = next + length;
        }
        if (end == 0 && text[position] == ' ' && next < size) {
            // One blank in front of a letter, number or other run belongs to it.
            std::size_t after;
            std::uint8_t following = reader.classesAt(next, after);
            if (following & letter) end = reader.runEnd(after, inClass(letter));
            else if (following & number) end = reader.runEnd(after, inClass(number));
            else if (isOther(following)) end = reader.runEnd(after, others);
        }
        if (end == 0) {
            if (classes & letter) {
                end = reader.runEnd(next, inClass(letter));
            } else if (classes & number) {
                end = reader.runEnd(next, inClass(number));
            } else if (isOther(classes)) {
                end = reader.runEnd(next, others);
            } else {
                // White space: the run up to the end of the text, or up to its last character when
                // a word follows (that one goes with the word); a single character stays alone.
                std::size_t lastStart = position;
                end = next;
                while (end < size) {
                    std::size_t after;
                    if (!(reader.classesAt(end, after) & space)) break;
                    lastStart = end;
                    end = after;
                }
                if (end < size && lastStart > position) end = lastStart;
            }
        }
        ranges.push_back({position, end});
        position = end;
    }
}

/// Runs of code points alternating between "in" and "not in"; `in` runs are cut into single code
/// points when `singleInside`, and runs of neither are dropped when `dropOutside`.
template <typename Inside, typename Outside>
void scanRuns(std::string_view text, Inside &&inside, Outside &&outside, bool singleInside,
              std::vector<BuiltInPattern::Range> &ranges) {
    const ClassReader reader(text);
    for (std::size_t position = 0; position < text.size();) {
        std::size_t next;
        std::uint8_t classes = reader.classesAt(position, next);
        std::size_t end;
        if (inside(classes)) end = singleInside ? next : reader.runEnd(next, inside);
        else if (outside(classes)) end = reader.runEnd(next, outside);
        else {
            position = next;
            continue;
        }
        ranges.push_back({position, end});
        position = end;
    }
}

} // namespace

const std::string &BuiltInPattern::source() const {
    static const std::string punctuationClass = "\\p{P}\\u0021-\\u002F\\u003A-\\u0040\\u005B-\\u0060\\u007B-\\u007E";
    static const std::string sources[] = {
        "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+",
        "[^" + punctuationClass + "]+|[" + punctuationClass + "]+",
        "[^\\d]+|\\d+",
        "[^\\d]+|\\d",
        "\\S+",
        "[^\\s" + punctuationClass + "]+|[" + punctuationClass + "]",
    };
    return sources[static_cast<int>(kind_)];
}

void BuiltInPattern::matchRanges(std::string_view text, std::vector<Range> &ranges) const {
    ranges.clear();
    auto has = [](std::uint8_t wanted) { return [wanted](std::uint8_t classes) { return (classes & wanted) != 0; }; };
    auto lacks = [](std::uint8_t unwanted) {
        return [unwanted](std::uint8_t classes) { return (classes & unwanted) == 0; };
    };
    switch (kind_) {
    case Kind::byteLevel:
        scanByteLevel(text, ranges);
        return;
    case Kind::punctuation:
        scanRuns(text, has(punctuation), lacks(punctuation), false, ranges);
        return;
    case Kind::digitRuns:
        scanRuns(text, has(digit), lacks(digit), false, ranges);
        return;
    case Kind::singleDigits:
        scanRuns(text, has(digit), lacks(digit), true, ranges);
        return;
    case Kind::nonSpaceRuns:
        scanRuns(text, [](std::uint8_t) { return false; }, lacks(space), false, ranges);
        return;
    case Kind::bertWords:
        scanRuns(text, has(punctuation), lacks(space | punctuation), true, ranges);
        return;
    }
}

std::vector<BuiltInPattern::Range> BuiltInPattern::matchRanges(std::string_view text) const {
    std::vector<Range> ranges;
    matchRanges(text, ranges);
    return ranges;
}

} // namespace ventrix
