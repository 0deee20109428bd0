#pragma once

#include <QString>

namespace quillon {

/// Summary text comes from a language model fed with anyone's speech, so the LaTeX it holds is
/// untrusted: a command such as \input, \write or \catcode could read or write files when the
/// export is compiled. Only the formatting and math commands listed here pass through; any other
/// command is written so that it prints as text instead of running.
struct LaTeXAllowList {
    /// Commands the writer lets through in running text (with their arguments sanitized).
    static bool isTextCommand(const QString &name);
    /// Commands allowed inside formulas and display blocks (the writer's math commands among them).
    static bool isMathCommand(const QString &name);
    static bool isEnvironment(const QString &name);
    /// LaTeX copied from the summary (formulas, display blocks, arguments, section lines): every
    /// command that is not allowed becomes \string\name, which prints the name. No two carets are
    /// ever written side by side: TeX reads "^^" followed by a character code as that character
    /// before anything else, so "\^^69nput" would be \input. A caret after a caret or a backslash
    /// is written as \string^, which prints it in text and in formulas alike.
    static QString sanitize(const QString &raw);
    /// Control characters (C0 but tab, DEL, C1) stop TeX's reading of the file; they carry nothing
    /// in a summary and are left out wherever text is written.
    static bool isDroppedCharacter(QChar c);
};

} // namespace quillon
