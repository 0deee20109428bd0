/*
 * Gives configuration values their behaviour: a variant whose alternative index is the Kind, with
 * containers behind shared const pointers so copies share one immutable tree. fromJSONObject reads
 * parsed JSON strictly (booleans as 1 and 0, duplicate keys and unknown types throw); decode reads
 * it leniently (booleans kept, [id, text] pairs as tokens, unusable values as null); encode writes
 * decode's shape. Member lookups funnel through optionalMember with its snakeCased fallback.
 * Equality and hash share one numeric reading through numericValue and numberHash.
 */
#include "VentrixCore/Core/Config.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace ventrix {

namespace {

// 2^63 as a double: the first value above the signed 64-bit range.
constexpr double twoToThe63 = 9223372036854775808.0;

// Only finite whole numbers in [-2^63, 2^63), where the cast to int64 is defined, pass: 1e3 gives
// 1000, while 2.5 and 1e19 give nullopt.
std::optional<std::int64_t> exactInt64(double value) {
    if (std::isfinite(value) && std::trunc(value) == value && value >= -twoToThe63 && value < twoToThe63) {
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// Shortest decimal that reads back as the same single-precision value.
std::string shortestText(float value) {
    char buffer[64];
    // Without a format argument std::to_chars writes the shortest text that round-trips the float,
    // so 0.1f gives "0.1"; 64 bytes is ample for any float.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) {
        return "nan";
    }
    return std::string(buffer, end);
}

// Mixes value into seed in the hash_combine style; the constant and the shifted seed make the
// result depend on the order of combining.
void combine(std::size_t &seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

std::size_t numberHash(float value) {
    // -0.0f compares equal to 0.0f but has different bits, so it is replaced before the bits are
    // hashed.
    if (value == 0.0f) {
        value = 0.0f; // -0 hashes as +0
    }
    std::size_t seed = 4;
    combine(seed, std::bit_cast<std::uint32_t>(value));
    return seed;
}

std::optional<bool> booleanFromText(const std::u16string &units) {
    // Case is folded first, so "TRUE" and "T" read as true; anything else, such as "yes" or "
    // true", is nullopt.
    std::u16string lower = UnicodeText::lowercased(units);
    if (lower == u"true" || lower == u"t" || lower == u"1") {
        return true;
    }
    if (lower == u"false" || lower == u"f" || lower == u"0") {
        return false;
    }
    return std::nullopt;
}

// The number a boolean, integer or floating value stands for in cross-kind equality.
std::optional<double> numericValue(const Config &config) {
    switch (config.kind()) {
    case Config::Kind::boolean: return *config.booleanValue() ? 1.0 : 0.0;
    // An integer goes through float before widening, so it meets floating values in single
    // precision: 16777217 becomes 16777216.0.
    case Config::Kind::integer: return static_cast<double>(static_cast<float>(*config.integerValue()));
    case Config::Kind::floating: return static_cast<double>(*config.floatingValue());
    default: return std::nullopt;
    }
}

} // namespace

Config::Config() : data_(std::monostate{}) {}
Config::Config(BinaryDistinctString text) : data_(std::move(text)) {}
Config::Config(IntegerTag, std::int64_t value) : data_(value) {}
Config::Config(BooleanTag, bool value) : data_(value) {}
Config::Config(FloatingTag, float value) : data_(value) {}
// Containers move into shared const storage, so copying a Config copies a pointer and no copy can
// change another's elements.
Config::Config(Array elements) : data_(std::make_shared<const Array>(std::move(elements))) {}
Config::Config(Dictionary entries) : data_(std::make_shared<const Dictionary>(std::move(entries))) {}
Config::Config(Token token) : data_(std::move(token)) {}

Config Config::dictionary(std::initializer_list<std::pair<BinaryDistinctString, Config>> entries) {
    Dictionary map;
    for (const auto &[key, value] : entries) {
        map.insert_or_assign(key, value);
    }
    return Config(std::move(map));
}

const Config &Config::nullValue() {
    // A function-local static, initialised once, is the null that lookups return by reference; it
    // outlives every lookup.
    static const Config null;
    return null;
}

Config Config::fromJSONObject(const nlohmann::json &json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::object: {
        Dictionary map;
        map.reserve(json.size());
        for (const auto &[key, value] : json.items()) {
            auto [position, inserted] = map.try_emplace(BinaryDistinctString(key), fromJSONObject(value));
            if (!inserted) {
                throw std::invalid_argument("Duplicate values for key: '" + key + "'");
            }
        }
        return Config(std::move(map));
    }
    case Type::array: {
        Array elements;
        elements.reserve(json.size());
        for (const auto &element : json) {
            elements.push_back(fromJSONObject(element));
        }
        return Config(std::move(elements));
    }
    case Type::string: return Config(json.get_ref<const std::string &>());
    // Unlike decode, booleans become the integers 1 and 0 here.
    case Type::boolean: return Config(std::int64_t(json.get<bool>() ? 1 : 0));
    case Type::number_integer: return Config(json.get<std::int64_t>());
    case Type::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        // Values up to INT64_MAX stay exact integers; larger ones, like 18446744073709551615, only
        // fit as a float of about 1.8446744e19.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Config(static_cast<std::int64_t>(value));
        }
        return Config(static_cast<float>(value));
    }
    case Type::number_float: {
        double value = json.get<double>();
        // Whole doubles become integers: 2.0 gives 2 and 1e3 gives 1000, while 0.5 stays floating.
        if (auto integer = exactInt64(value)) {
            return Config(*integer);
        }
        return Config(static_cast<float>(value));
    }
    case Type::null: return Config();
    default:
        // Reached for the library's binary and discarded types; the message carries the type name
        // and the dumped value.
        throw std::invalid_argument(std::string("unknown type: ") + json.type_name() + " " + json.dump());
    }
}

Config Config::decode(const nlohmann::json &json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null: return Config();
    case Type::number_integer: return Config(json.get<std::int64_t>());
    case Type::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Config(static_cast<std::int64_t>(value));
        }
        return Config(static_cast<float>(value));
    }
    case Type::number_float: {
        double value = json.get<double>();
        if (auto integer = exactInt64(value)) {
            return Config(*integer);
        }
        // Non-integral numbers beyond float range become null instead of an infinite float: 1e40
        // decodes to null, 1.5 to 1.5.
        if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) {
            return Config(static_cast<float>(value));
        }
        return Config();
    }
    case Type::boolean: return Config(json.get<bool>());
    case Type::string: return Config(json.get_ref<const std::string &>());
    case Type::array: {
        // A two-element array ending in a string becomes a token only when the first element is a
        // non-negative whole number: [5, "<s>"] gives token 5, while [-1, "x"] and [1.5, "x"] fall
        // through to a plain array.
        if (json.size() == 2 && json[1].is_string()) {
            const auto &first = json[0];
            std::optional<std::uint64_t> id;
            if (first.is_number_unsigned()) {
                id = first.get<std::uint64_t>();
            } else if (first.is_number_integer() && first.get<std::int64_t>() >= 0) {
                id = static_cast<std::uint64_t>(first.get<std::int64_t>());
            } else if (first.is_number_float()) {
                double value = first.get<double>();
                // 2 * twoToThe63 is 2^64, so an integral double below it converts to uint64 within
                // range.
                if (std::trunc(value) == value && value >= 0 && value < 2 * twoToThe63) {
                    id = static_cast<std::uint64_t>(value);
                }
            }
            if (id) {
                return Config(Token{*id, BinaryDistinctString(json[1].get_ref<const std::string &>())});
            }
        }
        Array elements;
        elements.reserve(json.size());
        for (const auto &element : json) {
            elements.push_back(decode(element));
        }
        return Config(std::move(elements));
    }
    case Type::object: {
        Dictionary map;
        map.reserve(json.size());
        for (const auto &[key, value] : json.items()) {
            // A repeated key replaces the earlier one here instead of throwing as in
            // fromJSONObject.
            map.insert_or_assign(BinaryDistinctString(key), decode(value));
        }
        return Config(std::move(map));
    }
    default: return Config();
    }
}

nlohmann::json Config::encode() const {
    switch (kind()) {
    case Kind::string: return std::get<BinaryDistinctString>(data_).string();
    case Kind::integer: return std::get<std::int64_t>(data_);
    case Kind::boolean: return std::get<bool>(data_);
    case Kind::floating: {
        float value = std::get<float>(data_);
        if (!std::isfinite(value)) {
            return nullptr; // JSON has no text for these
        }
        // Through the shortest text, so 0.1 is written as 0.1 and not as its double expansion.
        return std::strtod(shortestText(value).c_str(), nullptr);
    }
    case Kind::dictionary: {
        // An explicit object keeps an empty dictionary as {} rather than JSON null; nlohmann::json
        // objects sort their keys, so output order does not follow the hash map.
        nlohmann::json object = nlohmann::json::object();
        for (const auto &[key, value] : *std::get<std::shared_ptr<const Dictionary>>(data_)) {
            object[key.string()] = value.encode();
        }
        return object;
    }
    case Kind::array: {
        // Likewise [] for an empty array.
        nlohmann::json array = nlohmann::json::array();
        for (const Config &element : *std::get<std::shared_ptr<const Array>>(data_)) {
            array.push_back(element.encode());
        }
        return array;
    }
    case Kind::token: {
        const Token &token = std::get<Token>(data_);
        // Written as [id, text], the shape decode turns back into a token.
        return nlohmann::json::array({token.id, token.text.string()});
    }
    case Kind::null: break;
    }
    return nullptr;
}

const Config &Config::operator[](const BinaryDistinctString &key) const {
    // optionalMember gives nullptr only for a non-dictionary; that case also maps to the shared
    // null.
    const Config *found = optionalMember(key);
    return found ? *found : nullValue();
}

const Config *Config::optionalMember(const BinaryDistinctString &key) const {
    const Dictionary *map = dictionaryValue();
    if (!map) {
        return nullptr;
    }
    if (auto exact = map->find(key); exact != map->end()) {
        return &exact->second;
    }
    // The snake_case form is only computed once the exact key has missed.
    if (auto snake = map->find(snakeCased(key)); snake != map->end()) {
        return &snake->second;
    }
    // Both lookups missed: a pointer to the shared null rather than nullptr, so a missing key
    // stays distinguishable from a non-dictionary.
    return &nullValue();
}

BinaryDistinctString Config::snakeCased(const BinaryDistinctString &key) {
    const std::u16string &units = key.value();
    std::u16string result;
    result.reserve(units.size() + 4);
    // Starts false so a leading capital gets no underscore, and stays false through a run of
    // capitals: in "addBOSToken" only the B is preceded by "_".
    bool previousWasNotUppercase = false;
    std::size_t offset = 0;
    while (offset < units.size()) {
        UChar32 scalar = 0;
        std::size_t start = offset;
        // U16_NEXT steps one code point, taking a surrogate pair together, so the slice from start
        // to offset covers the whole character.
        U16_NEXT(units.data(), offset, units.size(), scalar);
        int8_t category = u_charType(scalar);
        bool uppercase = category == U_UPPERCASE_LETTER || category == U_TITLECASE_LETTER;
        if (uppercase) {
            if (previousWasNotUppercase) {
                result += u'_';
            }
            // Only the uppercase character's own units are lower-cased; digits, underscores and
            // other characters are copied unchanged.
            result += UnicodeText::lowercased(std::u16string_view(units).substr(start, offset - start));
        } else {
            result.append(units, start, offset - start);
        }
        previousWasNotUppercase = !uppercase;
    }
    return BinaryDistinctString(std::move(result));
}

std::optional<std::string> Config::stringValue() const {
    if (const BinaryDistinctString *text = binaryStringValue()) {
        return text->string();
    }
    return std::nullopt;
}

const BinaryDistinctString *Config::binaryStringValue() const { return std::get_if<BinaryDistinctString>(&data_); }

std::optional<std::int64_t> Config::integerValue() const {
    if (const auto *value = std::get_if<std::int64_t>(&data_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<float> Config::floatingValue() const {
    if (const auto *value = std::get_if<float>(&data_)) {
        return *value;
    }
    if (const auto *value = std::get_if<std::int64_t>(&data_)) {
        // Integers round to single precision here: 16777217 reads as 16777216.0f.
        return static_cast<float>(*value);
    }
    return std::nullopt;
}

std::optional<bool> Config::booleanValue() const {
    if (const auto *value = std::get_if<bool>(&data_)) {
        return *value;
    }
    if (const auto *value = std::get_if<std::int64_t>(&data_)) {
        // Only 1 is true; 0 and every other integer, such as 2 or -1, read as false rather than
        // absent. Floating values give absent, though 1.0 equals true under operator==.
        return *value == 1;
    }
    if (const auto *text = std::get_if<BinaryDistinctString>(&data_)) {
        return booleanFromText(text->value());
    }
    return std::nullopt;
}

const Config::Array *Config::arrayValue() const {
    if (const auto *array = std::get_if<std::shared_ptr<const Array>>(&data_)) {
        return array->get();
    }
    return nullptr;
}

const Config::Dictionary *Config::dictionaryValue() const {
    if (const auto *map = std::get_if<std::shared_ptr<const Dictionary>>(&data_)) {
        return map->get();
    }
    return nullptr;
}

std::optional<std::vector<std::string>> Config::stringArrayValue() const {
    const Array *array = arrayValue();
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const Config &element : *array) {
        if (auto text = element.stringValue()) {
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

std::optional<Config::Token> Config::tokenValue() const {
    if (const auto *token = std::get_if<Token>(&data_)) {
        return *token;
    }
    const Array *array = arrayValue();
    if (!array || array->size() != 2) {
        return std::nullopt;
    }
    const BinaryDistinctString *text = (*array)[0].binaryStringValue();
    std::optional<std::int64_t> id = (*array)[1].integerValue();
    // A negative id is rejected because the cast to uint64 would wrap it to a huge value.
    if (!text || !id || *id < 0) {
        return std::nullopt;
    }
    return Token{static_cast<std::uint64_t>(*id), *text};
}

std::string Config::description() const {
    switch (kind()) {
    case Kind::string: return "\"" + std::get<BinaryDistinctString>(data_).string() + "\"";
    case Kind::integer: return std::to_string(std::get<std::int64_t>(data_));
    case Kind::boolean: return std::get<bool>(data_) ? "true" : "false";
    case Kind::floating: {
        std::string text = shortestText(std::get<float>(data_));
        // Without '.', exponent 'e' or a letter of "nan" or "inf" the text looks integral, so 1.0f
        // ("1") gets ".0" while "1e+10" and "inf" stay.
        if (text.find_first_of(".eni") == std::string::npos) {
            text += ".0"; // a floating value always reads as one: 1.0, not 1
        }
        return text;
    }
    case Kind::dictionary: {
        const Dictionary &map = *std::get<std::shared_ptr<const Dictionary>>(data_);
        if (map.empty()) {
            return "{[:]}";
        }
        std::string text = "{[";
        bool first = true;
        for (const auto &[key, value] : map) {
            if (!first) {
                text += ", ";
            }
            first = false;
            text += key.string() + ": " + value.description();
        }
        return text + "]}";
    }
    case Kind::array: {
        std::string text = "[[";
        bool first = true;
        for (const Config &element : *std::get<std::shared_ptr<const Array>>(data_)) {
            if (!first) {
                text += ", ";
            }
            first = false;
            text += element.description();
        }
        return text + "]]";
    }
    case Kind::token: {
        const Token &token = std::get<Token>(data_);
        return "(" + std::to_string(token.id) + ", " + token.text.string() + ")";
    }
    case Kind::null: break;
    }
    return "null";
}

bool operator==(const Config &left, const Config &right) {
    using Kind = Config::Kind;
    // The boolean-string tests come first: numericValue gives nothing for strings and would
    // otherwise make true unequal to "t".
    Kind leftKind = left.kind();
    Kind rightKind = right.kind();

    // A boolean against a string: the string's boolean reading decides.
    if (leftKind == Kind::boolean && rightKind == Kind::string) {
        return right.booleanValue() == left.booleanValue();
    }
    if (leftKind == Kind::string && rightKind == Kind::boolean) {
        return left.booleanValue() == right.booleanValue();
    }
    // Booleans, integers and floating values compare as numbers (true 1, false 0). Integers
    // compare exactly among themselves and in single precision against floating values.
    if (leftKind == Kind::integer && rightKind == Kind::integer) {
        // Exact 64-bit comparison: 16777216 and 16777217 differ here, though each equals the
        // floating value 16777216 below.
        return left.integerValue() == right.integerValue();
    }
    if (leftKind == Kind::boolean && rightKind == Kind::boolean) {
        return left.booleanValue() == right.booleanValue();
    }
    auto leftNumber = numericValue(left);
    auto rightNumber = numericValue(right);
    if (leftNumber || rightNumber) {
        // Exactly one numeric side means unequal: the integer 1 differs from the string "1", and 0
        // from null.
        return leftNumber && rightNumber && *leftNumber == *rightNumber;
    }
    if (leftKind != rightKind) {
        return false;
    }
    switch (leftKind) {
    // Exact code units, so "True" and "true" differ here though both equal true.
    case Kind::string: return *left.binaryStringValue() == *right.binaryStringValue();
    case Kind::dictionary: {
        const Config::Dictionary &a = *left.dictionaryValue();
        const Config::Dictionary &b = *right.dictionaryValue();
        if (a.size() != b.size()) {
            return false;
        }
        // Equal sizes plus every key of a found in b with an equal value prove the maps equal;
        // values recurse through this operator, so nested 1 and 1.0 match.
        for (const auto &[key, value] : a) {
            auto found = b.find(key);
            if (found == b.end() || !(found->second == value)) {
                return false;
            }
        }
        return true;
    }
    case Kind::array: return *left.arrayValue() == *right.arrayValue();
    case Kind::token: return left.tokenValue() == right.tokenValue();
    case Kind::null: return true;
    default: return false;
    }
}

std::size_t Config::hash() const {
    // Values that compare equal across kinds (1, 1.0, true, "t") must hash alike, so booleans,
    // integers, floating values and strings that read as booleans all hash as single-precision
    // numbers.
    std::size_t seed = 0;
    switch (kind()) {
    case Kind::null: return 0;
    case Kind::string: {
        const BinaryDistinctString &text = std::get<BinaryDistinctString>(data_);
        // A string with a boolean reading hashes as 1 or 0, so "T" shares the hash of true, which
        // it equals.
        if (auto boolean = booleanFromText(text.value())) {
            return numberHash(*boolean ? 1.0f : 0.0f);
        }
        seed = 1;
        combine(seed, text.value().size());
        combine(seed, std::hash<BinaryDistinctString>()(text));
        return seed;
    }
    // Rounded through float, so 16777216 and 16777217 hash alike, as they must since both equal
    // the floating value 16777216.
    case Kind::integer: return numberHash(static_cast<float>(std::get<std::int64_t>(data_)));
    case Kind::boolean: return numberHash(std::get<bool>(data_) ? 1.0f : 0.0f);
    case Kind::floating: return numberHash(std::get<float>(data_));
    case Kind::dictionary: {
        std::size_t entries = 0;
        for (const auto &[key, value] : *dictionaryValue()) {
            std::size_t entry = std::hash<BinaryDistinctString>()(key);
            combine(entry, value.hash());
            // XOR joins entries independently of the map's iteration order; mixing each value into
            // its key's hash first means swapping values between keys changes the result.
            entries ^= entry;
        }
        seed = 5;
        combine(seed, entries);
        return seed;
    }
    case Kind::array:
        seed = 6;
        for (const Config &element : *arrayValue()) {
            combine(seed, element.hash());
        }
        return seed;
    case Kind::token: {
        const Token &token = std::get<Token>(data_);
        seed = 7;
        combine(seed, std::hash<std::uint64_t>()(token.id));
        combine(seed, token.text.value().size());
        combine(seed, std::hash<BinaryDistinctString>()(token.text));
        return seed;
    }
    }
    return seed;
}

// Lets nlohmann::json build JSON from a Config through encode.
void to_json(nlohmann::json &json, const Config &config) { json = config.encode(); }

// json.get<Config>() reads through decode, the lenient reader, so booleans stay booleans.
void from_json(const nlohmann::json &json, Config &config) { config = Config::decode(json); }

} // namespace ventrix
