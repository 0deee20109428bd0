/*
 * Checks the tokenizer wrapper over a fake core tokenizer: special token lookup with a fallback
 * id, which language tokens are recognised, and how token ids are grouped into words. Words are
 * split on blanks and punctuation, or on whole UTF-8 characters for languages written without
 * spaces.
 */
#include "FakeTokenizer.h"
#include "Murmelo/Decoding/LanguageConstants.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace murmelo;
using murmelo::testing::FakeCoreTokenizer;

TEST(WhisperTokenizerWrapper, SpecialTokensAndLanguageTokens) {
    auto core = std::make_shared<FakeCoreTokenizer>();
    // With the no-speech token removed from the vocabulary, its id comes from the fallback.
    core->ids.erase("<|nospeech|>");
    WhisperTokenizerWrapper tokenizer(core);
    const auto &s = tokenizer.specialTokens();
    EXPECT_EQ(s.endToken, 50257);
    EXPECT_EQ(s.noSpeechToken, 50362); // fallback
    EXPECT_EQ(s.timeTokenBegin, 50364);
    EXPECT_EQ(s.whitespaceToken, 220);
    EXPECT_EQ(s.transcribeToken, 50359);
    // Languages of the table found in the vocabulary; "<|xx|>" is no language of the table.
    EXPECT_EQ(tokenizer.allLanguageTokens(), (std::set<int64_t>{50259, 50260, 50261, 50262, 50263, 50264, 50265, 50266}));

    auto noLanguages = std::make_shared<FakeCoreTokenizer>();
    noLanguages->ids["<|de|>"] = 100; // at or below specialTokenBegin: never a language token
    // With these seven codes removed and the id of "<|de|>" set to 100, no language token remains.
    for (const char *code : {"en", "zh", "es", "ru", "ko", "fr", "ja"}) noLanguages->ids.erase(std::string("<|") + code + "|>");
    EXPECT_TRUE(WhisperTokenizerWrapper(noLanguages).allLanguageTokens().empty());
}

TEST(WhisperTokenizerWrapper, SplitsOnBlanksPunctuationAndSpecialTokens) {
    WhisperTokenizerWrapper tokenizer(std::make_shared<FakeCoreTokenizer>());
    const auto empty = tokenizer.splitIntoWords({});
    EXPECT_TRUE(empty.words.empty());
    EXPECT_TRUE(empty.wordTokens.empty());

    // " wonder" "ful" "," " Hello" "." <|endoftext|>
    const std::vector<int64_t> ids = {50364, 13, 14, 3, 1, 4, 50257};
    const auto split = tokenizer.splitIntoWords(ids);
    // The timestamp and end tokens stay words of their own. "ful" has no leading blank, so it
    // joins " wonder", while each punctuation mark is its own word.
    EXPECT_EQ(split.words, (std::vector<std::string>{"<|0.00|>", " wonderful", ",", " Hello", ".", "<|endoftext|>"}));
    EXPECT_EQ(split.wordTokens[1], (std::vector<int64_t>{13, 14}));
}

TEST(WhisperTokenizerWrapper, SplitsCharacterLanguagesAtWholeCharacters) {
    WhisperTokenizerWrapper tokenizer(std::make_shared<FakeCoreTokenizer>());
    // 你 is split over two tokens, 好 is one: two words, never inside a character.
    std::vector<int64_t> ids;
    // Each repetition holds two characters, so six repetitions give 12 words.
    for (int i = 0; i < 6; ++i) ids.insert(ids.end(), {20, 21, 22});
    const auto split = tokenizer.splitTokensOnUnicode(ids);
    ASSERT_EQ(split.words.size(), 12u);
    EXPECT_EQ(split.words[0], "\xE4\xBD\xA0");
    // The first character needs tokens 20 and 21 together; neither one alone is a whole character.
    EXPECT_EQ(split.wordTokens[0], (std::vector<int64_t>{20, 21}));
    EXPECT_EQ(split.words[1], "\xE5\xA5\xBD");

    // A trailing incomplete character is dropped.
    const auto trailing = tokenizer.splitTokensOnUnicode(std::vector<int64_t>{22, 20});
    EXPECT_EQ(trailing.words, (std::vector<std::string>{"\xE5\xA5\xBD"}));
}

TEST(LanguageConstants, Tables) {
    EXPECT_EQ(Constants::languages().size(), 112u);
    // 112 names map to 100 codes, so several names share a code, as the two lookups below show.
    EXPECT_EQ(Constants::languageCodes().size(), 100u);
    EXPECT_EQ(Constants::languages().at("haitian creole"), "ht");
    EXPECT_EQ(Constants::languages().at("mandarin"), "zh");
    EXPECT_TRUE(Constants::languageCodes().contains("haw"));
    EXPECT_TRUE(Constants::languageCodes().contains("yue"));
    EXPECT_EQ(Constants::trimmingSpecialTokenCharacters("<|en|>"), "en");
    // Empty contents give an empty string.
    EXPECT_EQ(Constants::trimmingSpecialTokenCharacters("<||>"), "");
    EXPECT_EQ(Constants::prependPunctuations, "\"'\u201C\u00A1\u00BF([{-");
    auto scalars = [](std::string_view text) {
        // Counts every byte whose top two bits are not 10, that is, every byte except UTF-8
        // continuation bytes, which makes one count per character.
        return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) >> 6) != 2; });
    };
    EXPECT_EQ(scalars(Constants::prependPunctuations), 9);
    EXPECT_EQ(scalars(Constants::appendPunctuations), 17);
}
