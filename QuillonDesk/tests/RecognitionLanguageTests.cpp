/*
 * Checks RecognitionLanguage's locale helpers: names given in each locale's own language with the
 * raw code as fallback, a stable sort of locales by those names, and the choice of a default
 * recognition code from a preferred and a supported list.
 */
#include "QuillonDesk/Services/RecognitionLanguage.h"

#include <gtest/gtest.h>

using namespace quillon;

TEST(RecognitionLanguage, EachLanguageIsNamedInItsOwnLanguage) {
    EXPECT_EQ(RecognitionLanguage::displayName("de-DE"), QString::fromUtf8("Deutsch (Deutschland)"));
    EXPECT_EQ(RecognitionLanguage::displayName("sv-SE"), QString::fromUtf8("svenska (Sverige)"));
    EXPECT_EQ(RecognitionLanguage::displayName("en-US"), QString::fromUtf8("English (United States)"));
    // A code with no known name is shown as the code itself.
    EXPECT_EQ(RecognitionLanguage::displayName("qx-QQ"), QString("qx-QQ"));
}

TEST(RecognitionLanguage, SortsByOwnNamesAsPlainScalarsAndKeepsTiesInOrder) {
    QStringList locales = {"sv-SE", "de-DE", "qx-QQ", "ja-JP", "en-US", "es-ES", "en_US"};
    RecognitionLanguage::sortLocalesByDisplayName(locales);
    // Capitals before small letters ("español", the unnamed locale by its code, "svenska") before
    // other scripts;
    // the two spellings of one locale share a name and keep their order.
    EXPECT_EQ(locales, QStringList({"de-DE", "en-US", "en_US", "es-ES", "qx-QQ", "sv-SE", "ja-JP"}));
}

TEST(RecognitionLanguage, ChoosesTheDefaultInFourPasses) {
    const QStringList supported = {"de-AT", "de-DE", "en-GB", "en-US", "zh-CN"};
    struct Case {
        QStringList preferred;
        QStringList supported;
        QString expected;
    };
    // Each case pairs preferences with a supported list; an empty supported list or no preferences
    // gives "en-US", and "EN-us" and "en_GB" still match, so case and separator are ignored.
    const std::vector<Case> cases = {
        {{"de-DE"}, {}, "en-US"},
        {{}, supported, "en-US"},
        {{"EN-us", "de-DE"}, supported, "en-US"},
        {{"en_GB"}, supported, "en-GB"},
        {{"zh-Hans-CN"}, supported, "zh-CN"},
        {{"de"}, supported, "de-AT"},
        {{"fr-FR", "en-US"}, supported, "de-AT"},
        {{"en-us"}, {"en-US"}, "en-US"},
    };
    for (const auto &c : cases) {
        // The preferred list is printed with each failure to show which case broke.
        EXPECT_EQ(RecognitionLanguage::chooseDefaultLanguageCode(c.preferred, c.supported), c.expected) << c.preferred.join(",").toStdString();
    }
    EXPECT_EQ(RecognitionLanguage::languageCode("zh-Hans-CN"), "zh");
    EXPECT_EQ(RecognitionLanguage::regionCode("zh-Hans-CN"), "CN");
    // A bare language code has an empty region.
    EXPECT_EQ(RecognitionLanguage::regionCode("de"), "");
}
