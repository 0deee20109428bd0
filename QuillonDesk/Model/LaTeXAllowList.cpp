/*
 * Filters summary text before it is typeset as LaTeX. Control characters are dropped first. Any
 * command whose name is on none of the allow lists is prefixed with \string, which makes TeX print
 * its name instead of running it. begin and end pass only with an allowed environment name in
 * braces. Carets are rewritten so that two never stand together in the output, since ^^ is TeX's
 * notation for a character given by its code.
 */
#include "QuillonDesk/Model/LaTeXAllowList.h"

#include <QSet>

namespace quillon {

bool LaTeXAllowList::isTextCommand(const QString &name) {
    // Each set is built once, on the first call.
    static const QSet<QString> names{"textbf", "emph", "textit", "section", "subsection", "subsubsection"};
    return names.contains(name);
}

bool LaTeXAllowList::isMathCommand(const QString &name) {
    static const QSet<QString> names{
        // the writer's own math commands
        "alpha", "beta", "gamma", "delta", "epsilon", "theta", "lambda", "mu", "pi", "sigma", "Delta", "Gamma",
        "Lambda", "Pi", "Sigma", "Theta", "bar", "hat", "tilde", "sqrt", "frac", "sum", "prod", "int", "pm", "mp",
        "times", "cdot", "leq", "geq", "neq", "approx", "infty", "rightarrow", "leftarrow",
        // further letters and symbols of standard mathematics
        "varepsilon", "zeta", "eta", "vartheta", "iota", "kappa", "nu", "xi", "varpi", "rho", "varrho", "varsigma",
        "tau", "upsilon", "phi", "varphi", "chi", "psi", "omega", "Xi", "Upsilon", "Phi", "Psi", "Omega", "vec", "dot",
        "ddot", "overline", "underline", "widehat", "widetilde", "overbrace", "underbrace", "dfrac", "tfrac", "binom",
        "iint", "oint", "lim", "limsup", "liminf", "max", "min", "sup", "inf", "log", "ln", "exp", "sin", "cos", "tan",
        "sec", "csc", "cot", "arcsin", "arccos", "arctan", "sinh", "cosh", "tanh", "det", "dim", "ker", "deg", "gcd",
        "Pr", "arg", "div", "ast", "star", "circ", "bullet", "le", "ge", "ne", "equiv", "sim", "simeq", "cong",
        "propto", "ll", "gg", "partial", "nabla", "forall", "exists", "neg", "lnot", "in", "notin", "ni", "subset",
        "subseteq", "supset", "supseteq", "cup", "cap", "setminus", "emptyset", "varnothing", "Rightarrow",
        "Leftarrow", "leftrightarrow", "Leftrightarrow", "to", "mapsto", "longrightarrow", "implies", "iff", "uparrow",
        "downarrow", "ldots", "cdots", "vdots", "ddots", "dots", "quad", "qquad", "left", "right", "big", "Big",
        "bigg", "Bigg", "middle", "mathrm", "mathbf", "mathit", "mathsf", "mathtt", "mathbb", "mathcal", "mathfrak",
        "boldsymbol", "text", "textrm", "textbf", "textit", "emph", "operatorname", "langle", "rangle", "lfloor",
        "rfloor", "lceil", "rceil", "prime", "angle", "perp", "parallel", "mid", "top", "bot", "hbar", "ell", "Re",
        "Im", "aleph", "displaystyle", "textstyle", "limits", "nolimits", "not", "colon", "nonumber", "notag"};
    return names.contains(name);
}

bool LaTeXAllowList::isEnvironment(const QString &name) {
    static const QSet<QString> names{"equation", "equation*", "align",   "align*",  "gather",  "gather*",
                                     "multline", "multline*", "aligned", "gathered", "split",  "cases",
                                     "matrix",   "pmatrix",   "bmatrix", "Bmatrix", "vmatrix", "Vmatrix",
                                     "array",    "itemize",   "enumerate", "quote", "center"};
    return names.contains(name);
}

bool LaTeXAllowList::isDroppedCharacter(QChar c) {
    const char16_t u = c.unicode();
    // Drops every C0 control except tab, line feeds included, as well as DEL and the C1 range.
    return (u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F);
}

QString LaTeXAllowList::sanitize(const QString &input) {
    // Removing these before the scan means a control character between a backslash and a name
    // cannot hide a command: the joined name is checked as a whole.
    QString raw;
    raw.reserve(input.size());
    for (QChar c : input)
        if (!isDroppedCharacter(c))
            raw += c;

    QString out;
    out.reserve(raw.size());
    const qsizetype length = raw.size();
    for (qsizetype i = 0; i < length;) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('^')) {
            // A caret right after one already written becomes \string^, which prints a caret:
            // "a^^b" comes out as a^\string^b.
            out += out.endsWith(QLatin1Char('^')) ? QStringLiteral("\\string^") : QStringLiteral("^");
            ++i;
            continue;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < length && raw.at(end).isLetter())
            ++end;
        // A backslash with no letter after it is copied with the one character that follows, or
        // alone at the end of the text.
        if (end == i + 1) {
            if (end < length && raw.at(end) == QLatin1Char('^')) {
                // The accent \^ has no use in a summary, and here it would open "^^".
                out += QStringLiteral("\\string\\^");
                i += 2;
                continue;
            }
            // A control symbol (\\, \{, \%, \, ...) is a single character and runs nothing.
            out += raw.mid(i, std::min<qsizetype>(2, length - i));
            i += 2;
            continue;
        }
        // The name is the whole run of letters, so \textbfx is checked as textbfx and refused.
        const QString name = raw.mid(i + 1, end - i - 1);
        // Text and math commands are checked alike, so either list lets a command pass in any
        // mode.
        bool allowed = isMathCommand(name) || isTextCommand(name);
        // Neither name is on a list. Either passes only when a brace follows at once and the text
        // up to the first closing brace is an allowed environment: \begin{itemize} passes, while
        // \begin {itemize} and \begin{verbatim} do not.
        if (name == QLatin1String("begin") || name == QLatin1String("end")) {
            const qsizetype close = raw.indexOf(QLatin1Char('}'), end);
            allowed = end < length && raw.at(end) == QLatin1Char('{') && close > end &&
                      isEnvironment(raw.mid(end + 1, close - end - 1));
        }
        // A refused command is still written, after \string, and its arguments follow as ordinary
        // characters: \input{x} becomes \string\input{x}.
        if (!allowed)
            out += QStringLiteral("\\string");
        out += QLatin1Char('\\') + name;
        i = end;
    }
    return out;
}

} // namespace quillon
