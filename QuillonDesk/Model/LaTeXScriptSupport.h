#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

/// pdfLaTeX with its 8-bit T1 fonts sets Latin text only: one character it does not know (a
/// Cyrillic word, a CJK date from the user's locale, an emoji) stops the whole compilation. Such a
/// summary is written for LuaLaTeX instead, with fontspec fonts of the Noto family for every script
/// the text holds; babel switches to them by character.
struct LaTeXScriptSupport {
    /// Whether pdfLaTeX with T1 fonts and UTF-8 input sets every character of the text.
    static bool pdfLaTeXCanSet(const QString &text);

    /// Preamble lines after \documentclass for LuaLaTeX: babel with the document's language and
    /// bidirectional text, one language per other script found in the text (its fonts chosen by
    /// character), and the fonts. `languageCode` picks Japanese, Korean or Chinese fonts for Han
    /// characters that no kana or hangul identify.
    static QStringList unicodePreamble(const QString &text, const QString &babelLanguage,
                                       const QString &languageCode);
};

} // namespace quillon
