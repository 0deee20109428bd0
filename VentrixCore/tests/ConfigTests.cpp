/*
 * Tests Config, a JSON-like value with dictionary, array, token and scalar kinds: lookups, typed
 * readings, JSON reading and writing, description text, and equality with hashing. Lookup by name
 * falls back to the name's snake_case form and yields null through any missing or non-dictionary
 * step. The two JSON entry points differ: fromJSONObject turns booleans and whole numbers into
 * integers, while decode keeps booleans, reads [id, text] pairs as tokens and turns 1e300 into
 * null. Equality crosses kinds, and the last tests check that it is symmetric, agrees with hash
 * and stays transitive for booleans.
 */
#include "VentrixCore/Core/Config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_set>
#include <vector>

using ventrix::BinaryDistinctString;
using ventrix::Config;
using Kind = Config::Kind;
using nlohmann::json;

TEST(ConfigTest, LookupTriesTheNameThenItsSnakeCaseForm) {
    // The camel-case name bosToken finds the bos_token entry through its snake_case form.
    Config config = Config::fromJSONObject(json::parse(R"({"bos_token": "<s>", "model": {"vocab": {"a": 1}}})"));
    EXPECT_EQ(config["bosToken"].stringValue(), "<s>");
    EXPECT_EQ(config["bos_token"].stringValue(), "<s>");
    EXPECT_TRUE(config["eosToken"].isNull());
    EXPECT_EQ(config["eosToken"].stringValue(), std::nullopt);
    EXPECT_EQ(config["model"]["vocab"]["a"].integerValue(), 1);
    EXPECT_TRUE(config["missing"]["deeper"]["still"].isNull()) << "lookups chain through null";

    // When both spellings are present, the exact key wins over the snake_case fallback.
    Config both = Config::dictionary({{"bosToken", "camel"}, {"bos_token", "snake"}});
    EXPECT_EQ(both["bosToken"].stringValue(), "camel");

    // Keys match by code units only.
    Config accented = Config::dictionary({{"caf\u00e9", 1}});
    EXPECT_EQ(accented["caf\u00e9"].integerValue(), 1);
    EXPECT_TRUE(accented["cafe\u0301"].isNull());
}

TEST(ConfigTest, LookupOnNonDictionariesGivesNullAndOptionalMemberGivesAbsent) {
    // Arrays, strings and null give null for any lookup. optionalMember returns nullptr for these,
    // but on a dictionary a missing key gives a pointer to a null value, which tells "not a
    // dictionary" apart from "member absent".
    for (const Config &receiver : {Config::array({1, 2}), Config("text"), Config()}) {
        EXPECT_TRUE(receiver["anything"].isNull());
        EXPECT_EQ(receiver.optionalMember("anything"), nullptr);
    }
    Config dictionary = Config::dictionary({{"a", 1}});
    ASSERT_NE(dictionary.optionalMember("b"), nullptr);
    EXPECT_TRUE(dictionary.optionalMember("b")->isNull());
}

TEST(ConfigTest, SnakeCasedKeys) {
    // An underscore goes before each uppercase letter that follows a character which is not
    // uppercase ("layer2Norm", "_Private", "überÄnderung"). Runs of capitals are only lowercased,
    // so "addBOSToken" becomes "add_bostoken" and "URLPath" becomes "urlpath".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bosToken", "bos_token"},
        {"cleanUpTokenizationSpaces", "clean_up_tokenization_spaces"},
        {"unkId", "unk_id"},
        {"TokenizerClass", "tokenizer_class"},
        {"addBOSToken", "add_bostoken"},
        {"URLPath", "urlpath"},
        {"layer2Norm", "layer2_norm"},
        {"_Private", "__private"},
        {"already_snake", "already_snake"},
        {"", ""},
        {"ABC", "abc"},
        {"\u00fcber\u00c4nderung", "\u00fcber_\u00e4nderung"},
    };
    for (const auto &[key, expected] : cases) {
        EXPECT_EQ(Config::snakeCased(key), BinaryDistinctString(expected)) << key;
    }
}

TEST(ConfigTest, NumberKindsFromTheJsonReaderAndFromDecoding) {
    struct Case {
        const char *json;
        Kind objectKind;  // through fromJSONObject
        Kind decodedKind; // through decode
    };
    // fromJSONObject reads booleans and whole-valued numbers such as 2.0 and 1e3 as integers. The
    // largest unsigned 64-bit value becomes floating on both paths, and 1e300 stays floating only
    // through fromJSONObject.
    const Case cases[] = {
        {"true", Kind::integer, Kind::boolean},
        {"false", Kind::integer, Kind::boolean},
        {"2", Kind::integer, Kind::integer},
        {"-7", Kind::integer, Kind::integer},
        {"2.0", Kind::integer, Kind::integer},
        {"1e3", Kind::integer, Kind::integer},
        {"0.5", Kind::floating, Kind::floating},
        {"0.1", Kind::floating, Kind::floating},
        {"18446744073709551615", Kind::floating, Kind::floating},
        {"1e300", Kind::floating, Kind::null},
        {"null", Kind::null, Kind::null},
        {"\"x\"", Kind::string, Kind::string},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Config::fromJSONObject(json::parse(c.json)).kind(), c.objectKind) << c.json;
        EXPECT_EQ(Config::decode(json::parse(c.json)).kind(), c.decodedKind) << c.json;
    }

    Config object = Config::fromJSONObject(json::parse(R"({"t": true, "two": 2.0, "half": 0.5, "n": null})"));
    // The boolean true, read through fromJSONObject, is stored as the integer 1.
    EXPECT_EQ(object["t"].integerValue(), 1);
    EXPECT_EQ(object["two"].integerValue(), 2);
    EXPECT_EQ(object["half"].floatingValue(), 0.5f);
    EXPECT_TRUE(object["n"].isNull());
    // 0.1 compares equal to 0.1f, so the value is read back at float precision.
    EXPECT_EQ(Config::fromJSONObject(json::parse("0.1")).floatingValue(), 0.1f);

    // get<Config>() follows the decode path, so the boolean keeps its kind.
    Config decoded = json::parse(R"({"t": true})").get<Config>();
    EXPECT_EQ(decoded["t"].kind(), Kind::boolean);
    EXPECT_EQ(decoded["t"].booleanValue(), true);
}

TEST(ConfigTest, Readings) {
    // For integers, 1 reads as true and 2 as false, while floats give no boolean. Texts such as
    // "True", "T" and "1" read as true, "0" and "f" as false, and "YES" or "" give nullopt.
    EXPECT_EQ(Config(1).booleanValue(), true);
    EXPECT_EQ(Config(2).booleanValue(), false);
    EXPECT_EQ(Config(1.0).booleanValue(), std::nullopt);
    const std::vector<std::pair<const char *, std::optional<bool>>> texts = {
        {"YES", std::nullopt}, {"True", true}, {"0", false}, {"T", true}, {"f", false}, {"", std::nullopt}};
    for (const auto &[text, expected] : texts) {
        EXPECT_EQ(Config(text).booleanValue(), expected) << text;
    }

    EXPECT_EQ(Config(3).floatingValue(), 3.0f);
    // integerValue does not truncate: 3.5 gives nullopt, although an integer widens to a float.
    EXPECT_EQ(Config(3.5).integerValue(), std::nullopt);
    EXPECT_EQ(Config("x").integerValue(), std::nullopt);
    // Non-string elements are dropped; an array with none gives an empty vector, and a non-array
    // gives nullopt.
    EXPECT_EQ(Config::array({"a", 1, "b"}).stringArrayValue(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Config::array({1}).stringArrayValue(), std::vector<std::string>{});
    EXPECT_EQ(Config("a").stringArrayValue(), std::nullopt);
    EXPECT_EQ(Config("a").arrayValue(), nullptr);
    EXPECT_EQ(Config(1).dictionaryValue(), nullptr);
}

TEST(ConfigTest, TokenReadingsAndTheirJsonForms) {
    // tokenValue reads [text, id] with a non-negative id; the reverse order, a negative id or a
    // single element give nullopt.
    auto token = Config::array({"</s>", 2}).tokenValue();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->id, 2u);
    EXPECT_EQ(token->text, BinaryDistinctString("</s>"));
    EXPECT_EQ(Config::array({2, "</s>"}).tokenValue(), std::nullopt);
    EXPECT_EQ(Config::array({"</s>", -2}).tokenValue(), std::nullopt);
    EXPECT_EQ(Config::array({"</s>"}).tokenValue(), std::nullopt);

    // decode reads the opposite order, [id, text], as a token and leaves ["</s>", 2] as an array.
    EXPECT_EQ(Config::decode(json::parse(R"([2, "</s>"])")).kind(), Kind::token);
    EXPECT_EQ(Config::decode(json::parse(R"(["</s>", 2])")).kind(), Kind::array);
    EXPECT_EQ(Config::decode(json::parse(R"([-2, "</s>"])")).kind(), Kind::array);
    EXPECT_EQ(Config::decode(json::parse("[]")).kind(), Kind::array);

    // The array [5, "x"] encodes as [5,"x"] and decodes back as a token, so this round trip
    // changes its kind.
    Config pair = Config::array({5, "x"});
    json encoded = pair;
    EXPECT_EQ(encoded.dump(), R"([5,"x"])");
    Config back = encoded.get<Config>();
    ASSERT_EQ(back.kind(), Kind::token);
    EXPECT_EQ(back.tokenValue()->id, 5u);
    EXPECT_EQ(json(Config::token(3, "a")).dump(), R"([3,"a"])");
}

TEST(ConfigTest, EncodingWritesBareValues) {
    Config config = Config::dictionary({{"s", "text"},
                                        {"i", -4},
                                        {"b", false},
                                        {"f", 0.1f},
                                        {"a", Config::array({Config(), 1})},
                                        {"d", Config::dictionary({})}});
    // Values are written bare, with no kind tags; nlohmann's default object sorts keys, which
    // fixes the dump order, and 0.1f is written as 0.1.
    json encoded = config;
    EXPECT_EQ(encoded.dump(), R"({"a":[null,1],"b":false,"d":{},"f":0.1,"i":-4,"s":"text"})");
    EXPECT_EQ(encoded.get<Config>(), config);
}

TEST(ConfigTest, Description) {
    // Arrays print in double brackets, dictionaries as {[k: v]}, tokens as (id, text) and strings
    // in quotes, and a whole float keeps its ".0".
    EXPECT_EQ(Config::array({1, 2}).description(), "[[1, 2]]");
    EXPECT_EQ(Config::array({}).description(), "[[]]");
    EXPECT_EQ(Config::token(3, "a").description(), "(3, a)");
    EXPECT_EQ(Config().description(), "null");
    EXPECT_EQ(Config("q").description(), "\"q\"");
    EXPECT_EQ(Config(true).description(), "true");
    EXPECT_EQ(Config(0.5).description(), "0.5");
    EXPECT_EQ(Config(1.0).description(), "1.0");
    EXPECT_EQ(Config(0.1f).description(), "0.1");
    EXPECT_EQ(Config::dictionary({}).description(), "{[:]}");
    EXPECT_EQ(Config::dictionary({{"k", 1}}).description(), "{[k: 1]}");
}

TEST(ConfigTest, EqualityAcrossKinds) {
    struct Case {
        Config left, right;
        bool equal;
    };
    // A string equals a boolean through its boolean reading but never an integer. NaN is unequal
    // to itself, and -0.0 equals both 0.0 and false. Dictionaries ignore key order and compare
    // members by the same cross-kind rule, so 1 matches true.
    const std::vector<Case> cases = {
        {Config(1), Config(1.0), true},
        {Config(1), Config(true), true},
        {Config("1"), Config(true), true},
        {Config("T"), Config(true), true},
        {Config("1"), Config(1), false},
        {Config(false), Config(0), true},
        // A boolean equals only the integer it stands for: false is 0, not every integer but 1.
        {Config(false), Config(2), false},
        {Config(false), Config(-1), false},
        {Config(true), Config(2), false},
        {Config(true), Config(1.0), true},
        {Config(false), Config(-0.0), true},
        {Config(0.0), Config(-0.0), true},
        {Config(std::nanf("")), Config(std::nanf("")), false},
        {Config("e\u0301"), Config("\u00e9"), false},
        {Config(), Config(), true},
        {Config(), Config(0), false},
        {Config::array({1, "a"}), Config::array({1.0, "a"}), true},
        {Config::array({1}), Config::array({1, 1}), false},
        {Config::dictionary({{"a", 1}, {"b", "x"}}), Config::dictionary({{"b", "x"}, {"a", true}}), true},
        {Config::dictionary({{"a", 1}}), Config::dictionary({{"a", 1}, {"b", 2}}), false},
        {Config::token(1, "a"), Config::token(1, "a"), true},
        {Config::token(1, "a"), Config::array({"a", 1}), false},
    };
    // Each pair is checked in both directions, and equal pairs must hash alike, so 1, 1.0, true
    // and "1" need a single hash.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(c.left == c.right, c.equal) << "case " << i << ": " << c.left.description() << " vs "
                                              << c.right.description();
        EXPECT_EQ(c.right == c.left, c.equal) << "symmetric, case " << i;
        if (c.equal) {
            EXPECT_EQ(c.left.hash(), c.right.hash()) << "equal values hash alike, case " << i;
        }
    }
}

TEST(ConfigTest, BooleanAndIntegerEqualityIsTransitiveInHashedSets) {
    // With false equal to every integer but 1, 0 == false == 2 while 0 != 2, and a set could hold
    // two "equal" members. Now false matches 0 only.
    std::unordered_set<Config> values{Config(0), Config(2), Config(false)};
    // false merges with 0 only, which leaves two members, with 2 kept apart.
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.count(Config(false)), 1u);
    EXPECT_EQ(values.count(Config(2)), 1u);
}
