#include "QuillonDesk/Model/LaTeXScriptSupport.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <bitset>

namespace quillon {
namespace {

struct Range {
    char32_t first, last;
};

// Every character beyond ASCII that pdfLaTeX sets with T1 fonts, UTF-8 input and the text
// companion symbols (read off the input encoding's tables by compiling each character).
constexpr std::array<Range, 44> pdfLaTeXRanges{{
    {0x00A0, 0x0125}, {0x0128, 0x0137}, {0x0139, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x0165},
    {0x0168, 0x017E}, {0x0192, 0x0192}, {0x01C4, 0x01D4}, {0x01E2, 0x01E3}, {0x01E6, 0x01EB},
    {0x01F0, 0x01F0}, {0x01F4, 0x01F5}, {0x0218, 0x021B}, {0x0232, 0x0233}, {0x0237, 0x0237},
    {0x200C, 0x200C}, {0x2010, 0x2016}, {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2022},
    {0x2026, 0x2026}, {0x2030, 0x2031}, {0x2039, 0x203B}, {0x203D, 0x203D}, {0x2044, 0x2044},
    {0x204E, 0x204E}, {0x2052, 0x2052}, {0x20A1, 0x20A1}, {0x20A4, 0x20A4}, {0x20A6, 0x20A6},
    {0x20A9, 0x20A9}, {0x20AB, 0x20AC}, {0x20B1, 0x20B1}, {0x2103, 0x2103}, {0x2116, 0x2117},
    {0x211E, 0x211E}, {0x2120, 0x2120}, {0x2122, 0x2122}, {0x2126, 0x2127}, {0x212E, 0x212E},
    {0x2190, 0x2193}, {0xFB00, 0xFB06}, {0x0009, 0x000A}, {0x0020, 0x007E},
}};

bool pdfLaTeXSets(char32_t c) {
    return std::any_of(pdfLaTeXRanges.begin(), pdfLaTeXRanges.end(),
                       [c](const Range &range) { return c >= range.first && c <= range.last; });
}

/// A script that the main font (Noto Serif: Latin, Greek, Cyrillic) does not cover, with the
/// babel language whose locale data claims its characters and the font that sets it.
struct ScriptFont {
    QChar::Script script;
    const char *language;
    const char *font;
    bool shaped; // needs HarfBuzz shaping (conjuncts, vowel marks)
};

constexpr std::array<ScriptFont, 10> scriptFonts{{
    {QChar::Script_Arabic, "arabic", "Noto Naskh Arabic", true},
    {QChar::Script_Hebrew, "hebrew", "Noto Serif Hebrew", false},
    {QChar::Script_Devanagari, "hindi", "Noto Serif Devanagari", true},
    {QChar::Script_Bengali, "bengali", "Noto Serif Bengali", true},
    {QChar::Script_Tamil, "tamil", "Noto Serif Tamil", true},
    {QChar::Script_Thai, "thai", "Noto Serif Thai", true},
    {QChar::Script_Georgian, "georgian", "Noto Serif Georgian", false},
    {QChar::Script_Armenian, "armenian", "Noto Serif Armenian", false},
    {QChar::Script_Hangul, "korean", "Noto Serif CJK KR", false},
    {QChar::Script_Hiragana, "japanese", "Noto Serif CJK JP", false},
}};

QString fontLine(const QString &language, const char *font, bool shaped) {
    return QStringLiteral("\\babelfont[") + language + QStringLiteral("]{rm}") +
           (shaped ? QStringLiteral("[Renderer=HarfBuzz]") : QString()) + QLatin1Char('{') + QLatin1String(font) +
           QLatin1Char('}');
}

} // namespace

bool LaTeXScriptSupport::pdfLaTeXCanSet(const QString &text) {
    for (char32_t c : QStringView(text).toUcs4())
        if (!pdfLaTeXSets(c))
            return false;
    return true;
}

QStringList LaTeXScriptSupport::unicodePreamble(const QString &text, const QString &babelLanguage,
                                                const QString &languageCode) {
    std::bitset<scriptFonts.size()> found;
    bool han = false;
    for (char32_t c : QStringView(text).toUcs4()) {
        QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Katakana)
            script = QChar::Script_Hiragana;
        if (script == QChar::Script_Han) {
            han = true;
            continue;
        }
        for (size_t i = 0; i < scriptFonts.size(); ++i)
            if (scriptFonts[i].script == script)
                found.set(i);
    }

    QStringList lines{QStringLiteral("\\usepackage[bidi=basic,") + babelLanguage + QStringLiteral("]{babel}")};
    QStringList fonts{QStringLiteral("\\babelfont{rm}{Noto Serif}"), QStringLiteral("\\babelfont{sf}{Noto Sans}"),
                      QStringLiteral("\\babelfont{tt}{DejaVu Sans Mono}")};
    auto provide = [&](const QString &language, const char *font, bool shaped) {
        lines << QStringLiteral("\\babelprovide[import,onchar=ids fonts]{") + language + QLatin1Char('}');
        fonts << fontLine(language, font, shaped);
    };
    for (size_t i = 0; i < scriptFonts.size(); ++i)
        if (found.test(i))
            provide(QLatin1String(scriptFonts[i].language), scriptFonts[i].font, scriptFonts[i].shaped);
    // Han characters belong to one language at a time: Japanese when kana show it (its fonts are
    // already provided), else the document's own CJK language, else Chinese.
    const size_t japanese = scriptFonts.size() - 1;
    if (han && !found.test(japanese)) {
        const QString code = languageCode.toLower();
        if (code.startsWith(QLatin1String("ja")))
            provide(QStringLiteral("japanese"), "Noto Serif CJK JP", false);
        else if (code.startsWith(QLatin1String("ko")) && !found.test(japanese - 1))
            provide(QStringLiteral("korean"), "Noto Serif CJK KR", false);
        else if (!code.startsWith(QLatin1String("ko")))
            provide(QStringLiteral("chinese"), "Noto Serif CJK SC", false);
    }
    return lines + fonts;
}

} // namespace quillon
