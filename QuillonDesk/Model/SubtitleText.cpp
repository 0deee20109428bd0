/*
 * Cleans transcript text and speaker labels for SubRip and WebVTT cues in a fixed chain. readable
 * drops the characters readers cannot show, withoutBlankLines or oneLine removes what would end a
 * cue, and defuseArrows breaks timing arrows. For WebVTT, escapeMarkup runs last, so the "&" it
 * adds is never escaped a second time.
 */
#include "QuillonDesk/Model/SubtitleText.h"

#include "QuillonDesk/Model/ReadableCharacters.h"

#include <QStringList>

namespace quillon {
namespace {

// Readers stop at a NUL or other control character and drop cues with noncharacters; neither
// carries anything in a transcript, so both are left out (a lone surrogate becomes U+FFFD).
QString readable(const QString &text) {
    QString out;
    out.reserve(text.size());
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is judged as one code point, so a noncharacter such as U+1FFFE is
        // dropped whole; the low half is skipped either way.
        if (c.isHighSurrogate() && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            if (!ReadableCharacters::isLeftOut(QChar::surrogateToUcs4(c, text.at(i + 1)))) {
                out += c;
                out += text.at(i + 1);
            }
            ++i;
            continue;
        }
        const char16_t u = c.unicode();
        // Only an unpaired surrogate reaches this test; it is replaced rather than dropped.
        if (c.isSurrogate())
            out += QChar(QChar::ReplacementCharacter);
        else if (!ReadableCharacters::isLeftOut(u))
            out += c;
    }
    return out;
}

QString defuseArrows(QString text) {
    // This repeats until no arrow remains, because one pass can form a new one: "--->" becomes
    // "-->", and only the second pass gives "->".
    while (text.contains(QStringLiteral("-->")))
        text.replace(QStringLiteral("-->"), QStringLiteral("->"));
    return text;
}

QString withoutBlankLines(const QString &text) {
    QString unified = text;
    // Every kind of line break becomes a line feed first, so blank lines between any of them are
    // found; lines of only whitespace count as blank.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    unified.replace(QChar(0x2028), QLatin1Char('\n'));
    unified.replace(QChar(0x2029), QLatin1Char('\n'));
    QStringList kept;
    for (const QString &line : unified.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

QString oneLine(const QString &text) {
    QString line = text;
    // Each break becomes one space, so a CRLF becomes two spaces; tabs are kept.
    for (QChar breakCharacter : {QChar('\r'), QChar('\n'), QChar(0x2028), QChar(0x2029)})
        line.replace(breakCharacter, QLatin1Char(' '));
    return line;
}

QString escapeMarkup(QString text) {
    // The ampersand goes first; if it went later, the "&lt;" and "&gt;" just written would turn
    // into "&amp;lt;" and "&amp;gt;".
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

} // namespace

QString SubtitleText::subripText(const QString &text) { return defuseArrows(withoutBlankLines(readable(text))); }

// readable keeps tab, line feed and carriage return, so oneLine is still needed to flatten the
// label.
QString SubtitleText::subripLabel(const QString &label) { return defuseArrows(oneLine(readable(label))); }

QString SubtitleText::webvttText(const QString &text) { return escapeMarkup(subripText(text)); }

QString SubtitleText::webvttLabel(const QString &label) { return escapeMarkup(subripLabel(label)); }

} // namespace quillon
