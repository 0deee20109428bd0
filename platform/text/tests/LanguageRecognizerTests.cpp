/*
 * Checks that the recognizer names the language of plain sentences in four scripts, and that it
 * returns nothing for empty, digit-and-punctuation and invalid UTF-8 input.
 */
#include "platform/text/LanguageRecognizer.h"

#include <gtest/gtest.h>

using platform::text::LanguageRecognizer;

TEST(LanguageRecognizer, RecognizesCommonLanguagesOfPlainSentences) {
    struct Case {
        const char *text;
        const char *language;
    };
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog while the children watch from the garden.", "en"},
        {"Der schnelle braune Fuchs springt über den faulen Hund, während die Kinder im Garten zuschauen.", "de"},
        {"今日はとても良い天気ですね。私たちは公園へ散歩に行きました。", "ja"},
        {"สวัสดีครับ วันนี้อากาศดีมาก พวกเราไปเดินเล่นที่สวนสาธารณะกัน", "th"},
    };
    for (const auto &c : cases) {
        const auto language = LanguageRecognizer::dominantLanguage(c.text);
        ASSERT_TRUE(language.has_value()) << c.text;
        // Only the primary subtag is compared: "zh-Hant" becomes "zh", and a code without '-'
        // stays whole because find gives npos.
        EXPECT_EQ(language->substr(0, language->find('-')), c.language) << c.text;
    }
}

TEST(LanguageRecognizer, GivesNothingForTextWithoutLanguage) {
    EXPECT_FALSE(LanguageRecognizer::dominantLanguage("").has_value());
    EXPECT_FALSE(LanguageRecognizer::dominantLanguage("12345 !!! ...").has_value());
    // The bytes \xff and \xfe cannot occur in UTF-8, so the text fails validation.
    EXPECT_FALSE(LanguageRecognizer::dominantLanguage("\xff\xfe broken").has_value());
}
