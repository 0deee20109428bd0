#pragma once

#include "VentrixCore/Core/BinaryDistinctString.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace ventrix {

/// One JSON value of a model's configuration documents ("config.json", "tokenizer.json",
/// "tokenizer_config.json"), queried by key.
///
/// Lookups never fail: a missing key, or a lookup on anything but a dictionary, gives a null
/// value, and further lookups on null give null again, so chains like
/// `config["model"]["vocab"]` are always safe. A lookup tries the name unchanged and then its
/// snake_case form, so callers may write "bosToken" for the document's "bos_token". Keys match
/// by exact UTF-16 code units (`BinaryDistinctString`).
///
/// Readings (`stringValue`, `integerValue`, ...) give absent (or null pointers for containers)
/// for every kind they do not name. A `Config` owns its tree; copies are cheap and independent
/// (containers are shared immutably).
///
/// Equality is symmetric and consistent with hashing. Integers, floating values and booleans
/// compare by number (true is 1, false is 0; an integer against a floating value compares in
/// single precision); a boolean also equals a string whose `booleanValue` is the same
/// ("true", "t", "1" and "false", "f", "0", any case).
class Config {
public:
    enum class Kind { string, integer, boolean, floating, dictionary, array, token, null };

    struct Token {
        std::uint64_t id = 0;
        BinaryDistinctString text;
        friend bool operator==(const Token &, const Token &) = default;
    };

    using Dictionary = std::unordered_map<BinaryDistinctString, Config>;
    using Array = std::vector<Config>;

    /// Null.
    Config();
    Config(const char *text) : Config(BinaryDistinctString(text)) {}
    Config(std::string_view text) : Config(BinaryDistinctString(text)) {}
    Config(const std::string &text) : Config(BinaryDistinctString(text)) {}
    Config(BinaryDistinctString text);
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    Config(Integer value) : Config(IntegerTag{}, static_cast<std::int64_t>(value)) {}
    template <typename Boolean>
        requires std::same_as<Boolean, bool>
    Config(Boolean value) : Config(BooleanTag{}, value) {}
    template <std::floating_point Floating>
    Config(Floating value) : Config(FloatingTag{}, static_cast<float>(value)) {}
    explicit Config(Array elements);
    explicit Config(Dictionary entries);
    explicit Config(Token token);

    static Config null() { return Config(); }
    static Config array(std::initializer_list<Config> elements) { return Config(Array(elements)); }
    /// The pairs are inserted in order: a later pair replaces an earlier one with the same key.
    static Config dictionary(std::initializer_list<std::pair<BinaryDistinctString, Config>> entries);
    static Config token(std::uint64_t id, BinaryDistinctString text) { return Config(Token{id, std::move(text)}); }

    /// From a parsed JSON document, the way the hub's configuration reader builds its values:
    /// true and false become the integers 1 and 0; every number whose value is a 64-bit integer
    /// (also 2.0 or 1e3) becomes an integer, any other number a single-precision floating value.
    /// Throws `std::invalid_argument` ("Duplicate values for key: '<key>'") when two keys of one
    /// object convert to the same code units (only possible with invalid UTF-8 keys).
    static Config fromJSONObject(const nlohmann::json &json);

    /// From JSON by the decoding rules: null; an integral number fitting 64 bits as an integer;
    /// another number within single-precision range as a floating value; true and false as
    /// booleans; strings; a two-element array of an unsigned integer and a string as a token;
    /// other arrays and objects recursively. Never fails: anything else becomes null.
    static Config decode(const nlohmann::json &json);

    /// The bare JSON value: a token as the array [id, text], a floating value as the shortest
    /// decimal that reads back as the same single-precision value.
    nlohmann::json encode() const;

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    /// Member lookup by name: the exact key, else its snake_case form, else null. Null (not a
    /// failure) when this value is not a dictionary. The reference stays valid as long as this
    /// value lives.
    const Config &operator[](const BinaryDistinctString &key) const;
    const Config &operator[](std::string_view name) const { return (*this)[BinaryDistinctString(name)]; }
    const Config &operator[](const char *name) const { return (*this)[BinaryDistinctString(name)]; }
    const Config &operator[](const std::string &name) const { return (*this)[BinaryDistinctString(name)]; }

    /// Null pointer when this value is not a dictionary; otherwise as `operator[]` (a missing key
    /// gives null, not a null pointer).
    const Config *optionalMember(const BinaryDistinctString &key) const;

    /// The snake_case form of a camelCase key: each uppercase letter (categories Lu and Lt) is
    /// lower-cased and, when the previous character was not uppercase, preceded by "_".
    /// "bosToken" -> "bos_token", "addBOSToken" -> "add_bostoken", "URLPath" -> "urlpath".
    static BinaryDistinctString snakeCased(const BinaryDistinctString &key);

    /// The text of a string, as UTF-8.
    std::optional<std::string> stringValue() const;
    /// The text of a string, as exact code units; null pointer for other kinds.
    const BinaryDistinctString *binaryStringValue() const;
    std::optional<std::int64_t> integerValue() const;
    /// A floating value; an integer converted to single precision.
    std::optional<float> floatingValue() const;
    /// A boolean; an integer gives true exactly when it is 1; a string, lower-cased: "true", "t",
    /// "1" give true and "false", "f", "0" give false; anything else is absent.
    std::optional<bool> booleanValue() const;
    const Array *arrayValue() const;
    const Dictionary *dictionaryValue() const;
    /// For an array: its string elements in order (other elements skipped); absent otherwise.
    std::optional<std::vector<std::string>> stringArrayValue() const;
    /// A token; or an array of exactly a string and then a non-negative integer, read as
    /// (integer, string); absent otherwise.
    std::optional<Token> tokenValue() const;

    /// The text form: strings in double quotes, dictionaries as {[key: value, ...]} ([:] when
    /// empty), arrays as [[a, b]], tokens as (id, text), null as "null".
    std::string description() const;

    friend bool operator==(const Config &left, const Config &right);
    std::size_t hash() const;

private:
    struct IntegerTag {};
    struct BooleanTag {};
    struct FloatingTag {};
    Config(IntegerTag, std::int64_t value);
    Config(BooleanTag, bool value);
    Config(FloatingTag, float value);

    static const Config &nullValue();

    // Alternatives in the order of `Kind`.
    using Data = std::variant<BinaryDistinctString, std::int64_t, bool, float, std::shared_ptr<const Dictionary>,
                              std::shared_ptr<const Array>, Token, std::monostate>;
    Data data_;
};

void to_json(nlohmann::json &json, const Config &config);
void from_json(const nlohmann::json &json, Config &config);

} // namespace ventrix

template <>
struct std::hash<ventrix::Config> {
    std::size_t operator()(const ventrix::Config &config) const noexcept { return config.hash(); }
};
