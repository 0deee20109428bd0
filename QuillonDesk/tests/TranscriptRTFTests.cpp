/*
 * Tests for the RTF export. attributedString produces RTF bytes, and a small reader in this file
 * drops control words and table groups to recover the visible text. That text is compared in order
 * with the expected title, metadata lines, heading and segments. Other tests check the metadata
 * line rules, the engine display name, an empty document, and how surrogate halves and line
 * spacing are written.
 */
#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Model/TranscriptMetadata.h"
#include "QuillonDesk/Model/TranscriptRTF.h"



#include <gtest/gtest.h>

using namespace quillon;

namespace {

TranscriptDocument sample() {
    TranscriptDocument document;
    // Braces and a backslash in the title must be escaped, or they would open groups or start
    // control words.
    document.title = "Möte {1} \\par";
    document.languageCode = "sv-SE";
    document.duration = 3725;
    document.engineName = "Whisper";
    document.modelIdentifier = "large-v3";
    document.segments = {TranscriptSegment(65.4, 70, "two words", QString("Anna")),
                         TranscriptSegment(70, 80, "one\nline {\\b}\x01")};
    return document;
}

// The text a reader shows: control words and groups dropped, \uN turned into the character,
// escaped symbols kept. Enough of RTF to check what our own writer puts out.
QString visibleText(const QByteArray &rtf) {
    // depth counts open groups; skipDepth holds the depth at which a font or colour table opened,
    // so all of its content is skipped until that group closes, with -1 meaning no table is open.
    QString text;
    int depth = 0;
    int skipDepth = -1;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            // Only these two tables are skipped; text inside any other group counts as visible.
            if (rtf.mid(i, 9) == "{\\fonttbl" || rtf.mid(i, 10) == "{\\colortbl")
                skipDepth = depth;
        } else if (c == '}') {
            if (depth == skipDepth)
                skipDepth = -1;
            --depth;
        } else if (skipDepth >= 0) {
            continue;
        } else if (c == '\\') {
            const char next = rtf[i + 1];
            // An escaped backslash or brace is a literal character, not a control word.
            if (next == '\\' || next == '{' || next == '}') {
                text += QChar(next);
                ++i;
                continue;
            }
            // A control word is letters, then an optional signed number, then one optional
            // delimiting space, and all of them are consumed together.
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            while (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k]))))
                ++k;
            const int parameter = rtf.mid(j, k - j).toInt();
            if (k < rtf.size() && rtf[k] == ' ')
                ++k;
            if (word == "par")
                text += '\n';
            else if (word == "tab")
                text += '\t';
            else if (word == "u") {
                text += QChar(static_cast<char16_t>(static_cast<int16_t>(parameter)));
                ++k; // the fallback character
            }
            // The loop's ++i then lands on k, the first byte after the control word.
            i = k - 1;
        } else if (c != '\n' && c != '\r') {
            text += QChar(c);
        }
    }
    // An unbalanced brace would shift the meaning of everything after it, so every parse checks
    // the balance.
    EXPECT_EQ(depth, 0) << "balanced groups";
    return text;
}

} // namespace

TEST(TranscriptRTF, ContentInOrder) {
    const TranscriptDocument document = sample();
    const QByteArray rtf = TranscriptRTF::attributedString(document);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    // 65.4 seconds shows as 01:05 and the duration 3725 as 62:05. The second segment has no
    // speaker, so it gets "Speaker". The word count 5 is the two words of the first segment plus
    // three from "one", "line" and "{\b}".
    const QString expected = "Möte {1} \\par\n"
                             "Date: " + LocaleText::longDateShortTime(document.createdAt) + "\n"
                             "Source: Audio file\n"
                             "Language: Swedish (Sweden)\n"
                             "Duration: 62:05 \u00B7 5 words\n"
                             "Speakers: 1\n"
                             "Engine: Whisper \u00B7 large-v3\n\n"
                             "Transcript\n"
                             "Anna   01:05\n"
                             "two words\n"
                             "Speaker   01:10\n"
                             "one\nline {\\b}\n";
    EXPECT_EQ(visibleText(rtf).toStdString(), expected.toStdString());
    // The accent colour and the font sizes are pinned as control words.
    EXPECT_TRUE(rtf.contains("\\red46\\green116\\blue181"));
    EXPECT_TRUE(rtf.contains("\\fs46\\b"));
    EXPECT_TRUE(rtf.contains("\\fs21\\b"));
    EXPECT_TRUE(rtf.contains("\\fs19\\b0"));
    // The control character is dropped entirely rather than escaped.
    EXPECT_FALSE(rtf.contains('\x01'));
}

TEST(TranscriptRTF, MetadataLinesFollowTheEngineRule) {
    TranscriptDocument document = sample();
    document.engineName.reset();
    // With no engine name the engine line is omitted, leaving five lines.
    EXPECT_EQ(TranscriptMetadata::lines(document).size(), 5u);
    document.engineName = "Apple Speech";
    document.modelIdentifier.reset();
    // With no model, the engine line holds only the display name and no middle dot.
    EXPECT_EQ(TranscriptMetadata::lines(document).back().value, "System Speech");
    document.languageCode = "qx-unknown";
    // An unknown language code is shown just as stored.
    EXPECT_EQ(TranscriptMetadata::lines(document)[2].value, "qx-unknown");
    document.segments = {TranscriptSegment(0, 1, "word")};
    // The duration comes from the document field, not the segment times, while the word count
    // follows the segments; one word still reads "1 words".
    EXPECT_EQ(TranscriptMetadata::lines(document)[3].value, "62:05 \u00B7 1 words");
}

// The header names the engine as the window does; the stored engine name stays as it was.
TEST(TranscriptRTF, TheEngineLineShowsTheEnginesDisplayName) {
    struct Case {
        QString stored;
        std::optional<QString> model;
        QString shown;
    };
    const std::vector<Case> cases{
        {"Apple Speech", std::nullopt, "Engine: System Speech\n"},
        {"Apple Speech + Whisper", QString("base"), "Engine: System Speech + Whisper \u00B7 base\n"},
        {"Whisper", QString("tiny"), "Engine: Whisper \u00B7 tiny\n"},
    };
    for (const auto &item : cases) {
        TranscriptDocument document = sample();
        document.engineName = item.stored;
        document.modelIdentifier = item.model;
        const QString text = visibleText(TranscriptRTF::attributedString(document));
        EXPECT_TRUE(text.contains(item.shown)) << text.toStdString();
        // The stored name must not reach the output and must be unchanged after writing.
        EXPECT_FALSE(text.contains("Apple")) << text.toStdString();
        EXPECT_EQ(document.engineName, item.stored);
    }
}

TEST(TranscriptRTF, DocumentWithoutSegmentsEndsAtTheHeading) {
    TranscriptDocument document;
    document.title = "Empty";
    // With no segments, the output ends at the Transcript heading, with no placeholder.
    EXPECT_TRUE(visibleText(TranscriptRTF::attributedString(document)).endsWith("\n\nTranscript\n"));
}

// A lone UTF-16 half is written as U+FFFD (readers swallowed the next character after an unpaired
// escape); a character beyond the basic plane keeps both halves.
TEST(TranscriptRTF, SurrogatesAndLineSpacing) {
    TranscriptDocument document;
    document.title = QString::fromUtf16(u"a\xD800" u"b \U0001F600 c\xDC00" u"d");
    const QByteArray rtf = TranscriptRTF::attributedString(document);
    EXPECT_TRUE(rtf.contains("a\\u-3?b \\u-10179?\\u-8704? c\\u-3?d")) << rtf.toStdString();
    // The first eight characters are "a", the replacement, "b", a space, the emoji's two halves, a
    // space and "c".
    EXPECT_EQ(visibleText(rtf).left(8), QString::fromUtf16(u"a\uFFFDb \U0001F600 c"));
    document.segments = {TranscriptSegment(0, 1, "text")};
    const QByteArray spaced = TranscriptRTF::attributedString(document);
    // Once there are segments, line spacing is written with \sl and \slmult0, and the slleading
    // form is not used.
    EXPECT_TRUE(spaced.contains("\\sl336\\slmult0 ")) << spaced.toStdString();
    EXPECT_FALSE(spaced.contains("slleading"));
}
