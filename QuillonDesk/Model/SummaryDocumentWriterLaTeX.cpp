// The LaTeX export of SummaryDocumentWriter.
#include "QuillonDesk/Model/SummaryDocumentWriter.h"

#include "QuillonDesk/Model/LaTeXAllowList.h"
#include "QuillonDesk/Model/LaTeXScriptSupport.h"
#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Model/SummaryMarkup.h"

#include <QRegularExpression>

namespace quillon {
namespace {

// Matching is on the lowercased prefix only, so "sv-SE" gives swedish and "DE_at" gives ngerman;
// an empty code or any other language falls back to english, which becomes the babel option in the
// preamble.
QString babelLanguage(const QString &languageCode) {
    const QString code = languageCode.toLower();
    if (code.startsWith(QLatin1String("sv")))
        return QStringLiteral("swedish");
    if (code.startsWith(QLatin1String("de")))
        return QStringLiteral("ngerman");
    return QStringLiteral("english");
}

// The environment a line such as "\begin{align*}" opens, when it does not also close it.
std::optional<QString> openedDisplayEnvironment(const QString &line) {
    // Anchored at the start of the line and compiled once. The capture keeps an optional star, so
    // "\begin{align*}" yields "align*", while "\begin{alignat}" or "\begin{multline}" does not
    // match at all.
    static const QRegularExpression begin(QStringLiteral(R"(^\\begin\{((?:equation|align|gather)\*?)\})"));
    const QRegularExpressionMatch match = begin.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(1);
    // A one-line block such as "\begin{equation} E=mc^2 \end{equation}" closes itself, so no
    // multi-line display mode is opened and latexBody copies the line through its pass-through
    // prefixes instead.
    if (line.contains(QStringLiteral("\\end{") + name + QLatin1Char('}')))
        return std::nullopt;
    return name;
}

/// Text environments a language model writes around its lists and quotes; they are kept as
/// LaTeX (and balanced by the writer) rather than printed as source.
bool isListEnvironment(const QString &name) {
    return name == QLatin1String("itemize") || name == QLatin1String("enumerate");
}

// Only these four names are pushed on latexBody's environment stack and closed again by it; a
// "\begin" line naming anything else is not tracked.
bool isWrittenEnvironment(const QString &name) {
    return name == QLatin1String("itemize") || name == QLatin1String("enumerate") ||
           name == QLatin1String("quote") || name == QLatin1String("center");
}

/// The environment name of a line that starts with `prefix` ("\\begin{" or "\\end{"), and the text
/// after its closing brace.
std::optional<std::pair<QString, QString>> environmentLine(const QString &line, QLatin1String prefix) {
    // The name is everything up to the first closing brace, and the remainder is returned
    // untrimmed: "\begin{quote} Hello" gives ("quote", " Hello"). A line not starting with the
    // prefix, or with no closing brace, gives nothing.
    if (!line.startsWith(prefix))
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char('}'), prefix.size());
    if (close < 0)
        return std::nullopt;
    return std::pair{line.mid(prefix.size(), close - prefix.size()), line.mid(close + 1)};
}

} // namespace

// Works one UTF-16 unit at a time: each special character becomes its escaped form, and everything
// else is copied, turned into a space or dropped. For example, "50% & more" becomes "50\% \&
// more".
QString SummaryDocumentWriter::escapeLaTeX(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\textbackslash{}"); break;
        case '{': out += QStringLiteral("\\{"); break;
        case '}': out += QStringLiteral("\\}"); break;
        case '#': out += QStringLiteral("\\#"); break;
        case '$': out += QStringLiteral("\\$"); break;
        case '%': out += QStringLiteral("\\%"); break;
        case '&': out += QStringLiteral("\\&"); break;
        case '_': out += QStringLiteral("\\_"); break;
        case '~': out += QStringLiteral("\\textasciitilde{}"); break;
        case '^': out += QStringLiteral("\\textasciicircum{}"); break;
        // A straight double quote is an active character under the Swedish and German babel
        // languages ("W would become a letter with an accent); this form prints the quote itself.
        case '"': out += QStringLiteral("\\textquotedbl{}"); break;
        // Locale data writes dates with no-break and narrow spaces, which the standard UTF-8 input
        // of LaTeX does not know; they become LaTeX's own no-break space or a plain space.
        case 0x00A0:
        case 0x2007:
        case 0x202F: out += QLatin1Char('~'); break;
        default:
            // The drop test comes before the space test, so a character on the allow list's drop
            // list disappears even if it is a space; any other Unicode space separator, such as an
            // em space, becomes an ordinary space.
            if (LaTeXAllowList::isDroppedCharacter(c))
                break;
            if (c.category() == QChar::Separator_Space)
                out += QLatin1Char(' ');
            else
                out += c;
        }
    }
    return out;
}

namespace {

// Where a single "$" opening at `opener` closes, read as Markdown readers do so that prices stay
// prose ("$5,000 and travel is $1,200"): the opener is followed by no blank, the closer preceded by
// no blank and no backslash, and no digit follows the closer.
qsizetype singleDollarCloser(const QString &text, qsizetype opener) {
    // Returns the index of the closing "$", or -1 when the dollar is to be printed as text. In
    // "$5,000 and travel is $1,200" the only candidate closer is preceded by a blank and is
    // skipped, so -1 comes back and both dollars stay prose. For "$x$" the closer is at index 2.
    const qsizetype length = text.size();
    // A "$" at the very end, or followed by a blank as in "$ 20", never opens a formula.
    if (opener + 1 >= length || text.at(opener + 1).isSpace())
        return -1;
    for (qsizetype close = text.indexOf(QLatin1Char('$'), opener + 1); close >= 0;
         close = text.indexOf(QLatin1Char('$'), close + 1)) {
        const QChar before = text.at(close - 1);
        // close == opener + 1 is the "$$" pair left over when latexMathSpan found no closing "$$",
        // and an empty single-dollar formula is refused. close - 1 is always a valid index because
        // close lies past the opener.
        if (close == opener + 1 || before.isSpace() || before == QLatin1Char('\\'))
            continue;
        // "$a$5" is not a formula: a digit right after the closer reads as another price.
        if (close + 1 < length && text.at(close + 1).isDigit())
            continue;
        return close;
    }
    return -1;
}

} // namespace

// Returns the rebuilt formula and the index just after its closer, or nothing when no delimiter
// pair starts at position.
std::optional<std::pair<QString, qsizetype>> SummaryDocumentWriter::latexMathSpan(const QString &text,
                                                                                  qsizetype position) {
    // "$$" is listed before "$" so that "$$x$$" is read as one display formula and not as an empty
    // single-dollar span; a pair with no closer falls through to the next entry.
    static const std::pair<QString, QString> delimiters[] = {{QStringLiteral("$$"), QStringLiteral("$$")},
                                                             {QStringLiteral("\\("), QStringLiteral("\\)")},
                                                             {QStringLiteral("\\["), QStringLiteral("\\]")},
                                                             {QStringLiteral("$"), QStringLiteral("$")}};
    for (const auto &[opener, closer] : delimiters) {
        if (!QStringView(text).mid(position).startsWith(opener))
            continue;
        const qsizetype inner = position + opener.size();
        // Only the single dollar uses the price-aware rule; the other pairs close at the first
        // closer after the opener, so "\(a\) and \(b\)" gives two separate spans.
        const qsizetype close =
            opener == QLatin1String("$") ? singleDollarCloser(text, position) : text.indexOf(closer, inner);
        if (close < 0)
            continue;
        // Delimiters are kept verbatim and only the formula between them passes the allow list.
        // For example, "$$x^2$$ rest" at 0 gives "$$" + sanitize("x^2") + "$$" and the next
        // position 7.
        const QString formula = LaTeXAllowList::sanitize(text.mid(inner, close - inner));
        return std::pair{opener + formula + closer, close + closer.size()};
    }
    return std::nullopt;
}

// position is at a backslash. The result is the LaTeX to write and the index after the command and
// its brace groups, or nothing, in which case the caller escapes the backslash as text.
std::optional<std::pair<QString, qsizetype>> SummaryDocumentWriter::latexCommand(const QString &text,
                                                                                 qsizetype position) {
    const qsizetype length = text.size();
    qsizetype end = position + 1;
    while (end < length && text.at(end).isLetter())
        ++end;
    // A backslash not followed by a letter, as in "\%", is not a command: latexInline then writes
    // "\textbackslash{}" and escapes the "%" on its own as "\%".
    if (end == position + 1)
        return std::nullopt;
    const QString name = text.mid(position + 1, end - position - 1);
    // \left and \right are dropped on their own, consuming only the name; the delimiter after them
    // stays in the text and is handled as ordinary characters.
    if (name == QLatin1String("left") || name == QLatin1String("right"))
        return std::pair{QString(), end};

    QStringList inner;
    QString raw;
    // Collects brace groups that follow the name directly, with no space between. Depth counting
    // keeps nested braces inside a group, and an unbalanced group stops the loop, leaving its
    // brace for the caller.
    while (end < length && text.at(end) == QLatin1Char('{')) {
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype i = end; i < length; ++i) {
            if (text.at(i) == QLatin1Char('{'))
                ++depth;
            else if (text.at(i) == QLatin1Char('}') && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0)
            break;
        inner << text.mid(end + 1, close - end - 1);
        raw += text.mid(end, close - end + 1);
        end = close + 1;
    }

    // The argument is run through latexInline again, so Markdown and escaping apply inside it:
    // "\textbf{a *b*}" becomes "\textbf{a \emph{b}}", and \textit is written as \emph.
    if (!inner.isEmpty() && (name == QLatin1String("textbf") || name == QLatin1String("emph") ||
                             name == QLatin1String("textit"))) {
        const QString written = name == QLatin1String("textit") ? QStringLiteral("emph") : name;
        return std::pair{QLatin1Char('\\') + written + QLatin1Char('{') + latexInline(inner.first()) + QLatin1Char('}'),
                         end};
    }
    static const QStringList mathCommands{
        "alpha", "beta", "gamma", "delta", "epsilon", "theta", "lambda", "mu", "pi", "sigma", "Delta", "Gamma",
        "Lambda", "Pi", "Sigma", "Theta", "bar", "hat", "tilde", "sqrt", "frac", "sum", "prod", "int", "pm", "mp",
        "times", "cdot", "leq", "geq", "neq", "approx", "infty", "rightarrow", "leftarrow"};
    // Math commands are wrapped in \ensuremath so that they also compile in running text;
    // "\frac{1}{2}" becomes "\ensuremath{\frac" + sanitize("{1}{2}") + "}".
    if (mathCommands.contains(name))
        return std::pair{QStringLiteral("\\ensuremath{\\") + name + LaTeXAllowList::sanitize(raw) + QLatin1Char('}'),
                         end};
    // Any other command would run as written; only the allowed formatting commands may.
    if (!LaTeXAllowList::isTextCommand(name))
        return std::nullopt;
    return std::pair{QLatin1Char('\\') + name + LaTeXAllowList::sanitize(raw), end};
}

// Scans left to right and tries bold, emphasis, code, a math span and a command at each character,
// in that order. The first that applies consumes its span; anything unmatched, such as a lone "*",
// is escaped as a single character.
QString SummaryDocumentWriter::latexInline(const QString &text) {
    QString out;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        const QChar c = text.at(i);
        // "**" is tested before "*" so that bold is not read as two emphases; its contents are
        // converted recursively.
        if (c == QLatin1Char('*') && i + 1 < length && text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype close = text.indexOf(QStringLiteral("**"), i + 2);
            if (close >= 0) {
                out += QStringLiteral("\\textbf{") + latexInline(text.mid(i + 2, close - i - 2)) + QLatin1Char('}');
                i = close + 2;
                continue;
            }
        }
        if (c == QLatin1Char('*')) {
            const qsizetype close = text.indexOf(QLatin1Char('*'), i + 1);
            if (close >= 0) {
                out += QStringLiteral("\\emph{") + latexInline(text.mid(i + 1, close - i - 1)) + QLatin1Char('}');
                i = close + 1;
                continue;
            }
        }
        if (c == QLatin1Char('`')) {
            const qsizetype close = text.indexOf(QLatin1Char('`'), i + 1);
            if (close >= 0) {
                // Code spans are only escaped, never parsed, so "`$x$`" prints the dollars
                // literally.
                out += QStringLiteral("\\texttt{") + escapeLaTeX(text.mid(i + 1, close - i - 1)) + QLatin1Char('}');
                i = close + 1;
                continue;
            }
        }
        // Math spans are tried at every character because "\(" and "\[" open formulas as well as
        // "$"; a backslash that opens no formula is then tried as a command.
        if (const auto math = latexMathSpan(text, i)) {
            out += math->first;
            i = math->second;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (const auto command = latexCommand(text, i)) {
                out += command->first;
                i = command->second;
                continue;
            }
        }
        out += escapeLaTeX(QString(c));
        ++i;
    }
    return out;
}

// Converts the summary line by line. Three pieces of state carry across lines: openList for a list
// made from Markdown markers, the stack of environments the model wrote itself, and terminator
// while inside display mathematics. All three are closed at the end so the output stays balanced.
QString SummaryDocumentWriter::latexBody(const QString &input) {
    static const QRegularExpression numberedMarker(QStringLiteral(R"(^\d+[.)]\s+)"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QString text = input;
    // "\r\n" goes first; replacing a lone "\r" first would turn each Windows line ending into two
    // newlines and so into blank lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QStringList out;
    QString openList;
    QStringList environments; // written by the model itself, innermost last
    // Set while copying display mathematics. terminatorIsPrefix lets "\end{align*}" end the block
    // even with text after it, while "$$" and "\]" must stand alone on the line.
    std::optional<QString> terminator;
    bool terminatorIsPrefix = false;
    auto closeList = [&] {
        if (!openList.isEmpty())
            out << QStringLiteral("\\end{") + openList + QLatin1Char('}');
        openList.clear();
    };

    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = SummaryMarkup::trimHorizontal(line);
        if (terminator) {
            // Display mathematics is copied as written (only its commands are checked); a blank
            // line would end the formula in LaTeX, so blank lines are dropped.
            if (!t.isEmpty())
                out << LaTeXAllowList::sanitize(t);
            // The closing line itself has already been written above, so the block ends after it.
            if (terminatorIsPrefix ? t.startsWith(*terminator) : t == *terminator)
                terminator.reset();
            continue;
        }
        // Only a delimiter standing alone on its line opens multi-line display math; "$$x$$"
        // inside a line is left to latexInline.
        if (t == QLatin1String("\\[") || t == QLatin1String("$$")) {
            closeList();
            out << t;
            terminator = t == QLatin1String("$$") ? QStringLiteral("$$") : QStringLiteral("\\]");
            terminatorIsPrefix = false;
            continue;
        }
        // A blank line ends any Markdown list and is kept as an empty line, which LaTeX reads as a
        // paragraph break.
        if (t.isEmpty()) {
            closeList();
            out << QString();
            continue;
        }
        int hashes = 0;
        while (hashes < t.size() && t.at(hashes) == QLatin1Char('#'))
            ++hashes;
        // One to three hashes followed by a space make a heading: "## Results" becomes
        // "\subsection*{Results}", while "####" or "#x" fall through to ordinary text. The starred
        // forms keep sections unnumbered.
        if (hashes >= 1 && hashes <= 3 && hashes < t.size() && t.at(hashes) == QLatin1Char(' ')) {
            closeList();
            static const QString sections[] = {QStringLiteral("\\section"), QStringLiteral("\\subsection"),
                                               QStringLiteral("\\subsubsection")};
            out << sections[hashes - 1] + QStringLiteral("*{") + latexInline(t.mid(hashes + 1)) + QLatin1Char('}');
            continue;
        }
        // Each marker is two characters long including its space, so mid(2) is the item text. A
        // bullet after a numbered item first closes the enumerate, so the two list kinds never
        // nest.
        if (t.startsWith(QStringLiteral("- ")) || t.startsWith(QStringLiteral("* ")) ||
            t.startsWith(QStringLiteral("\u2022 "))) {
            if (openList == QLatin1String("enumerate"))
                closeList();
            if (openList.isEmpty()) {
                out << QStringLiteral("\\begin{itemize}");
                openList = QStringLiteral("itemize");
            }
            out << QStringLiteral("\\item ") + latexInline(t.mid(2));
            continue;
        }
        // "12) Item" and "3. Item" both become "\item Item"; the written number is not carried
        // over, and LaTeX numbers the items itself.
        const QRegularExpressionMatch numbered = numberedMarker.match(t);
        if (numbered.hasMatch()) {
            if (openList == QLatin1String("itemize"))
                closeList();
            if (openList.isEmpty()) {
                out << QStringLiteral("\\begin{enumerate}");
                openList = QStringLiteral("enumerate");
            }
            out << QStringLiteral("\\item ") + latexInline(t.mid(numbered.capturedLength(0)));
            continue;
        }
        closeList();
        if (const auto begin = environmentLine(t, QLatin1String("\\begin{")); begin && isWrittenEnvironment(begin->first)) {
            out << QStringLiteral("\\begin{") + begin->first + QLatin1Char('}');
            environments.push_back(begin->first);
            QString rest = SummaryMarkup::trimHorizontal(begin->second);
            // An opening bracket with no closing bracket drops the whole rest of the line.
            if (rest.startsWith(QLatin1Char('['))) {
                // Options of the environment are dropped: they are LaTeX the writer does not check.
                const qsizetype close = rest.indexOf(QLatin1Char(']'));
                rest = close < 0 ? QString() : SummaryMarkup::trimHorizontal(rest.mid(close + 1));
            }
            // Text after "\begin{itemize}" on the same line becomes its first item, so
            // "\begin{itemize} First" gives "\begin{itemize}" and "\item First"; after quote or
            // center it is plain text.
            if (!rest.isEmpty())
                out << (isListEnvironment(begin->first) ? QStringLiteral("\\item ") : QString()) + latexInline(rest);
            continue;
        }
        // Only names on the stack are closed, and every environment opened inside the named one is
        // closed first: with stack [itemize, quote], "\end{itemize}" writes "\end{quote}" and then
        // "\end{itemize}". An \end for a name not on the stack is handled by the branches below.
        if (const auto end = environmentLine(t, QLatin1String("\\end{")); end && environments.contains(end->first)) {
            while (!environments.isEmpty()) {
                const QString name = environments.takeLast();
                out << QStringLiteral("\\end{") + name + QLatin1Char('}');
                if (name == end->first)
                    break;
            }
            const QString rest = SummaryMarkup::trimHorizontal(end->second);
            if (!rest.isEmpty())
                out << latexInline(rest);
            continue;
        }
        // The letter check keeps commands such as "\itemsep" from counting as "\item", and items
        // are accepted only while the innermost written environment is a list.
        if (t.startsWith(QLatin1String("\\item")) && (t.size() == 5 || !t.at(5).isLetter()) &&
            !environments.isEmpty() && isListEnvironment(environments.last())) {
            const QString rest = SummaryMarkup::trimHorizontal(t.mid(5));
            out << QStringLiteral("\\item ") + latexInline(rest);
            continue;
        }
        if (t.startsWith(QLatin1Char('>'))) {
            out << QStringLiteral("\\begin{quote}\n") + latexInline(SummaryMarkup::trimHorizontal(t.mid(1))) +
                       QStringLiteral("\n\\end{quote}");
            continue;
        }
        if (const auto environment = openedDisplayEnvironment(t)) {
            // The lines up to the matching \end are mathematics (alignment "&" included), not text.
            out << LaTeXAllowList::sanitize(t);
            terminator = QStringLiteral("\\end{") + *environment + QLatin1Char('}');
            terminatorIsPrefix = true;
            continue;
        }
        // Headings and one-line display blocks already written in LaTeX are copied after the allow
        // list instead of being escaped as text.
        static const QString passThrough[] = {
            QStringLiteral("\\section"),         QStringLiteral("\\subsection"),   QStringLiteral("\\subsubsection"),
            QStringLiteral("\\begin{equation"), QStringLiteral("\\end{equation"), QStringLiteral("\\begin{align"),
            QStringLiteral("\\end{align"),      QStringLiteral("\\begin{gather"), QStringLiteral("\\end{gather")};
        bool passed = false;
        for (const QString &prefix : passThrough) {
            if (t.startsWith(prefix)) {
                out << LaTeXAllowList::sanitize(t);
                passed = true;
                break;
            }
        }
        if (!passed)
            out << latexInline(t);
    }
    // A display block or environment left open at the end would not compile; close them.
    if (terminator)
        out << *terminator;
    // The Markdown list is closed first, then the written environments innermost first, so the
    // \end commands nest the right way round.
    closeList();
    while (!environments.isEmpty())
        out << QStringLiteral("\\end{") + environments.takeLast() + QLatin1Char('}');
    return out.join(QLatin1Char('\n'));
}

// The body and title page are built first as contents. The preamble is chosen afterwards because
// whether pdfLaTeX can set the file depends on all of contents, including the locale date and the
// summary.
QByteArray SummaryDocumentWriter::writeLaTeX(const TranscriptDocument &document, SummaryStyle style,
                                             const QString &text) {
    // Escaped once, then used both in the PDF metadata and in \title.
    const QString title = escapeLaTeX(document.title);
    const QString babel = babelLanguage(document.languageCode);
    const QStringList packages{
        QStringLiteral("\\usepackage{microtype}"),
        QStringLiteral("\\usepackage{amsmath,amssymb}"),
        QStringLiteral("\\usepackage{geometry}"),
        QStringLiteral("\\usepackage{enumitem}"),
        QStringLiteral("\\usepackage{xcolor}"),
        QStringLiteral("\\usepackage[hidelinks]{hyperref}"),
        QString(),
        QStringLiteral("\\geometry{margin=25mm}"),
        QStringLiteral("\\setlist{itemsep=0.35em,topsep=0.5em}"),
        QStringLiteral("\\definecolor{pelPurple}{HTML}{6E3AA8}"),
        QStringLiteral("\\hypersetup{pdftitle={") + title + QStringLiteral("},pdfauthor={Quillon}}"),
    };
    // The date comes from the current time in the user's locale, and it is escaped like the style
    // name and the language name.
    const QStringList document_{
        QString(),
        QStringLiteral("\\title{") + title + QLatin1Char('}'),
        QStringLiteral("\\author{Quillon}"),
        QStringLiteral("\\date{") + escapeLaTeX(LocaleText::longDateShortTime(QDateTime::currentDateTime())) +
            QLatin1Char('}'),
        QString(),
        QStringLiteral("\\begin{document}"),
        QStringLiteral("\\maketitle"),
        QStringLiteral("\\begin{center}"),
        QStringLiteral("{\\Large\\color{pelPurple}\\textbf{") + escapeLaTeX(rawValue(style)) + QStringLiteral("}}"),
        QStringLiteral("\\end{center}"),
        QStringLiteral("\\noindent\\textcolor{gray}{Language: ") +
            escapeLaTeX(LocaleText::englishLanguageName(document.languageCode)) + QLatin1Char('}'),
        QStringLiteral("\\par\\vspace{1.2em}"),
        QString(),
        latexBody(text),
        QString(),
        QStringLiteral("\\end{document}"),
    };
    const QString contents = (packages + document_).join(QLatin1Char('\n'));

    const QString created = QStringLiteral("% Created by Quillon. This file can be uploaded directly to Overleaf.");
    const QString documentClass = QStringLiteral("\\documentclass[11pt,a4paper]{article}");
    QStringList preamble;
    // This branch uses T1 font encoding, UTF-8 input, babel for the language and Latin Modern
    // fonts; the other branch takes its preamble from LaTeXScriptSupport.
    if (LaTeXScriptSupport::pdfLaTeXCanSet(contents)) {
        preamble = {created,
                    documentClass,
                    QStringLiteral("\\usepackage[T1]{fontenc}"),
                    QStringLiteral("\\usepackage[utf8]{inputenc}"),
                    QStringLiteral("\\usepackage[") + babel + QStringLiteral("]{babel}"),
                    QStringLiteral("\\usepackage{lmodern}")};
    } else {
        // Characters pdfLaTeX cannot set (another script, or the date in the user's locale): the
        // file names the engine that can, in the comment line editors and online services read.
        preamble = QStringList{created, QStringLiteral("% !TEX program = lualatex"),
                               QStringLiteral("% Compile with LuaLaTeX: this summary uses characters pdfLaTeX "
                                              "cannot set."),
                               documentClass} +
                   LaTeXScriptSupport::unicodePreamble(contents, babel, document.languageCode);
    }
    // The preamble is joined in front of contents, and the whole file is returned as UTF-8 bytes.
    return (preamble.join(QLatin1Char('\n')) + QLatin1Char('\n') + contents).toUtf8();
}

} // namespace quillon
