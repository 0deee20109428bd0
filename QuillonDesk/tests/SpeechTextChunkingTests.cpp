#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/SpeechAudioChunk.h"
#include "QuillonDesk/Speech/SpeechSynthesisEngine.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quillon;

namespace {

TranscriptSegment segment(const QString &text, std::optional<QString> speaker = std::nullopt) {
    return TranscriptSegment(0, 1, text, std::move(speaker));
}

std::vector<std::string> split(const QString &text, int maximum) {
    std::vector<std::string> pieces;
    for (const auto &piece : AudioExportService::splitSpeechText(text, maximum)) pieces.push_back(piece.toStdString());
    return pieces;
}

} // namespace

TEST(SpeechTextChunking, SplitsAtTheLastBreakThenWhiteSpaceThenHard) {
    struct Case {
        QString text;
        int maximum;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases{
        {"", 10, {}},
        {" \t\n\u2028 ", 10, {}},
        {"  0123456789 \n", 10, {"0123456789"}},
        {"0123456789", 10, {"0123456789"}},
        {"Good day. See you soon", 10, {"Good day.", "See you", "soon"}},
        {"abc de. f", 5, {"abc", "de. f"}},
        {".abcdefghij", 5, {".", "abcde", "fghij"}},
        {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        // the break wins over later white space; the white space after the cut is skipped
        {"Hi! you there friend", 12, {"Hi!", "you there", "friend"}},
        // a Greek question mark is canonically a semicolon
        {"ab\u037Ecdefgh", 5, {"ab\u037E", "cdefg", "h"}},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(split(item.text, item.maximum), item.pieces) << item.text.toStdString();
    }
}

TEST(SpeechTextChunking, CountsUserPerceivedCharacters) {
    // e + combining acute, a family emoji with joiners, and CR LF each count as one character.
    const QString accented = QString("e\u0301").repeated(6);
    EXPECT_EQ(split(accented, 6), std::vector<std::string>{accented.toStdString()});
    EXPECT_EQ(AudioExportService::splitSpeechText(accented + "e\u0301", 6).size(), 2);

    const QString family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const auto pieces = split(family + family + family, 2);
    EXPECT_EQ(pieces, (std::vector<std::string>{(family + family).toStdString(), family.toStdString()}));

    // CR LF is white space but not a break: "ab\r\ncd" cuts after the pair, never inside it.
    EXPECT_EQ(split("ab\r\ncdef", 4), (std::vector<std::string>{"ab", "cdef"}));
}

TEST(SpeechTextChunking, MakesChunksPerSpeakerWithinTheMaximum) {
    const auto chunks = SpeechAudioChunk::makeChunks(
        {segment("Hi.", QString("  Anna ")), segment("How are you?", QString("Anna")), segment("   "),
         segment("Fine.", QString("Bo")), segment("Yes.", QString("Anna")), segment("Untitled", std::nullopt),
         segment("Told", QString("Narrator"))},
        40);
    const std::vector<SpeechAudioChunk> expected{{"Anna", "Hi.\nHow are you?"},
                                                 {"Bo", "Fine."},
                                                 {"Anna", "Yes."},
                                                 {"Narrator", "Untitled\nTold"}};
    EXPECT_EQ(chunks, expected);

    // A blank segment between two of one speaker does not stop them merging; the limit does.
    const auto limited = SpeechAudioChunk::makeChunks(
        {segment("12345", QString("A")), segment("", QString("B")), segment("6789", QString("A")), segment("xy", QString("A"))},
        10);
    EXPECT_EQ(limited, (std::vector<SpeechAudioChunk>{{"A", "12345\n6789"}, {"A", "xy"}}));

    // Canonically equal labels are one speaker.
    const auto composed = SpeechAudioChunk::makeChunks({segment("a", QString("Jos\u00E9")), segment("b", QString("Jose\u0301"))}, 10);
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0].text, "a\nb");
}

// Every per-speaker choice is keyed by the spelling the speaker list shows, so a chunk carries the
// first spelling of its speaker's canonical form, whichever spelling its own segment uses.
TEST(SpeechTextChunking, ChunksCarryTheFirstSpellingOfTheirSpeaker) {
    const QString composed = QStringLiteral("Zo\u00EB");
    const QString decomposed = QStringLiteral("Zoe\u0308");
    struct Case {
        const char *name;
        std::vector<TranscriptSegment> segments;
        std::vector<SpeechAudioChunk> chunks;
    };
    const std::vector<Case> cases{
        {"composed first",
         {segment("One.", composed), segment("Two.", QString("Bo")), segment("Three.", decomposed)},
         {{composed, "One."}, {"Bo", "Two."}, {composed, "Three."}}},
        {"decomposed first",
         {segment("One.", decomposed), segment("Two.", QString("Bo")), segment("Three.", composed)},
         {{decomposed, "One."}, {"Bo", "Two."}, {decomposed, "Three."}}},
        // A blank segment names the speaker first in the speaker list, so it sets the spelling too.
        {"first spelling on a blank segment",
         {segment(" ", decomposed), segment("One.", composed), segment("Two.", QString(" ") + composed)},
         {{decomposed, "One.\nTwo."}}},
    };
    for (const auto &item : cases) {
        const auto chunks = SpeechAudioChunk::makeChunks(item.segments, 40);
        EXPECT_EQ(chunks, item.chunks) << item.name;
        const QStringList speakers = AudioExportService::speakerNames(item.segments);
        for (const auto &chunk : chunks) EXPECT_TRUE(speakers.contains(chunk.speaker)) << item.name;
    }
}

TEST(SpeechTextChunking, ListsSpeakersInOrderOfFirstAppearance) {
    EXPECT_EQ(AudioExportService::speakerNames({}), QStringList{"Narrator"});
    EXPECT_TRUE(SpeechAudioChunk::makeChunks({}, 10).empty());
    const std::vector<TranscriptSegment> segments{segment("", QString(" Bo ")), segment("x"), segment("y", QString("Anna")),
                                                  segment("z", QString("Bo")), segment("w", QString(""))};
    EXPECT_EQ(AudioExportService::speakerNames(segments), (QStringList{"Bo", "Narrator", "Anna"}));
}

TEST(SpeechTextChunking, ProposesFileNames) {
    const QString original = QString::fromUtf8(" \u2013 original.m4a");
    struct Case {
        QString title;
        QString expected;
    };
    const std::vector<Case> cases{
        {"Q3: plan/notes", "Q3- plan-notes"},
        {" : ", "-"},
        {"", "Transcript"},
        {" \n ", "Transcript"},
        {"a\\b?c%d*e|f\"g<h>i", "a-b-c-d-e-f-g-h-i"},
        {"::", "--"},
        {".hidden Case", ".hidden Case"},
        {QString("a") + QChar(u'\0') + "b", "a-b"},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(AudioExportService::sanitizedFileName(item.title, original), item.expected + original)
            << item.title.toStdString();
    }
}

TEST(SpeechTextChunking, EngineRawValues) {
    EXPECT_EQ(speechSynthesisEngineFromRawValue(QString::fromUtf8("Kokoro \u2013 Swedish")), SpeechSynthesisEngine::kokoro);
    EXPECT_EQ(speechSynthesisEngineFromRawValue("Kokoro - Swedish"), std::nullopt);
    EXPECT_EQ(speechSynthesisEngineFromRawValue("Apple voice"), SpeechSynthesisEngine::apple);
    EXPECT_EQ(displayName(SpeechSynthesisEngine::apple), "System voice");
}
