#include "QuillonDesk/Model/TranscriptRTF.h"

#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Model/TranscriptMetadata.h"

#include <vector>

namespace quillon {
namespace {

// Colour table indexes (1-based in RTF; 0 is the reader's default).
enum Colour { primary = 1, secondary = 2, accent = 3 };

struct ParagraphStyle {
    int lineSpacingTwips;
    int beforeTwips;
    int afterTwips;
};

constexpr ParagraphStyle titleStyle{0, 0, 160};
constexpr ParagraphStyle metadataStyle{40, 0, 40};
constexpr ParagraphStyle headingStyle{0, 240, 200};
constexpr ParagraphStyle speakerStyle{0, 0, 60};
constexpr ParagraphStyle segmentStyle{60, 0, 220};

struct Run {
    QString text;
    int halfPoints;
    bool bold;
    Colour colour;
    ParagraphStyle paragraph;
};

void appendUnicode(QByteArray &out, char16_t unit) {
    out += "\\u";
    out += QByteArray::number(static_cast<int>(static_cast<int16_t>(unit)));
    out += '?';
}

// Text of one run, escaped: RTF's own characters, control characters and everything beyond
// ASCII become control words, so the text can only ever be text. Characters beyond the basic
// plane are written as their two UTF-16 halves; a half without its partner would make readers
// swallow the next character, so it is written as U+FFFD.
void appendEscaped(QByteArray &out, QStringView text) {
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t u = text[i].unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == 0x2028) {
            out += "\\line ";
        } else if (u < 0x20) {
            // Other control characters have no meaning in a transcript; they are left out.
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < length && text[i + 1].isLowSurrogate()) {
            appendUnicode(out, u);
            appendUnicode(out, text[++i].unicode());
        } else {
            appendUnicode(out, QChar::isSurrogate(u) ? char16_t(QChar::ReplacementCharacter) : u);
        }
    }
}

// Extra leading is written in the standard form every reader knows: an "at least" line height
// (\\slN with \\slmult0) of the font's single line (1.2 times its size) plus the leading.
void appendParagraphStart(QByteArray &out, const ParagraphStyle &style, int halfPoints) {
    out += "\\pard\\sb" + QByteArray::number(style.beforeTwips) + "\\sa" + QByteArray::number(style.afterTwips);
    if (style.lineSpacingTwips > 0)
        out += "\\sl" + QByteArray::number(halfPoints * 12 + style.lineSpacingTwips) + "\\slmult0";
    out += ' ';
}

QByteArray encode(const std::vector<Run> &runs) {
    // Reserved from the text sizes so that a long transcript is not reallocated again and again.
    qsizetype expected = 1024;
    for (const Run &run : runs)
        expected += run.text.size() * 5 / 4 + 48;
    QByteArray out;
    out.reserve(expected);
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n";
    out += "{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}}\n";
    out += "{\\colortbl;\\red0\\green0\\blue0;\\red128\\green128\\blue128;\\red46\\green116\\blue181;}\n";
    bool atParagraphStart = true;
    for (const Run &run : runs) {
        QString text = run.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QChar(0x2029), QLatin1Char('\n'));
        const QByteArray format = "{\\f0\\fs" + QByteArray::number(run.halfPoints) + (run.bold ? "\\b" : "\\b0") +
                                  "\\cf" + QByteArray::number(run.colour) + ' ';
        qsizetype start = 0;
        while (start <= text.size()) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            const bool hasBreak = end >= 0;
            if (!hasBreak)
                end = text.size();
            if (end > start || hasBreak) {
                if (atParagraphStart) {
                    appendParagraphStart(out, run.paragraph, run.halfPoints);
                    atParagraphStart = false;
                }
                if (end > start) {
                    out += format;
                    appendEscaped(out, QStringView(text).mid(start, end - start));
                    out += '}';
                }
                if (hasBreak) {
                    out += "\\par\n";
                    atParagraphStart = true;
                }
            }
            if (!hasBreak)
                break;
            start = end + 1;
        }
    }
    out += '}';
    return out;
}

} // namespace

QByteArray TranscriptRTF::attributedString(const TranscriptDocument &document) {
    std::vector<Run> runs;
    runs.push_back({document.title + QLatin1Char('\n'), 46, true, primary, titleStyle});
    QStringList metadata;
    for (const TranscriptMetadata::Line &line : TranscriptMetadata::lines(document))
        metadata << line.label + QStringLiteral(": ") + line.value;
    runs.push_back({metadata.join(QLatin1Char('\n')) + QStringLiteral("\n\n"), 20, false, secondary, metadataStyle});
    runs.push_back({QStringLiteral("Transcript\n"), 32, true, accent, headingStyle});
    for (const TranscriptSegment &segment : document.segments) {
        runs.push_back({segment.speaker.value_or(QStringLiteral("Speaker")), 21, true, accent, speakerStyle});
        runs.push_back({QStringLiteral("   ") + formatTimestamp(segment.startTime) + QLatin1Char('\n'), 19, false,
                        secondary, speakerStyle});
        runs.push_back({segment.text + QLatin1Char('\n'), 23, false, primary, segmentStyle});
    }
    return encode(runs);
}

} // namespace quillon
