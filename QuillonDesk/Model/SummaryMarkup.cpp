/*
 * Rewrites LaTeX found in summaries into the summary markup and plain Unicode using ICU regular
 * expressions. First, sectioning and emphasis commands become "#" headings and "**" or "*" runs.
 * Next, the display and inline math delimiters are deleted literally. Then the math rewrites run,
 * followed by the symbol names. Finally, every "$" is removed. Each table is compiled once into a
 * function-local static and reused on every call.
 */
#include "QuillonDesk/Model/SummaryMarkup.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillon {
namespace {

// Copies the UTF-16 code units unchanged, so surrogate pairs survive the round trip through
// fromIcu.
icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The QString copies the read-only buffer, so the result does not depend on the lifetime of
// `text`.
QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

struct Rewrite {
    const char16_t *pattern;
    const char16_t *replacement;
};

// Applied in this order; later rows see the output of earlier ones.
const Rewrite regexRewrites[] = {
    {uR"(\\section\*?\{([^{}]+)\})", u"# $1"},
    {uR"(\\subsection\*?\{([^{}]+)\})", u"## $1"},
    {uR"(\\subsubsection\*?\{([^{}]+)\})", u"### $1"},
    {uR"(\\textbf\{([^{}]+)\})", u"**$1**"},
    {uR"(\\(?:emph|textit)\{([^{}]+)\})", u"*$1*"},
};

// Rows run once each, in order. The \frac row with a \sqrt denominator must precede the generic
// one, because [^{}]+ cannot match "\sqrt{2}". Traced: "\frac{1}{\sqrt{2}}" becomes "1/√2".
// Without that row, only the \sqrt row would fire, leaving "\frac{1}{√2}".
const Rewrite mathRewrites[] = {
    {uR"(\\bar\{([^{}]+)\})", u"$1\u0304"},
    {uR"(\\frac\{([^{}]+)\}\{\\sqrt\{([^{}]+)\}\})", u"$1/\u221A$2"},
    {uR"(\\frac\{([^{}]+)\}\{([^{}]+)\})", u"$1/$2"},
    {uR"(\\sqrt\{([^{}]+)\})", u"\u221A$1"},
    {uR"(\\(?:left|right|big|Big|bigg|Bigg))", u""},
    {uR"((?m)^\s*\\item\s+)", u"- "},
    {uR"(\\begin\{(?:itemize|enumerate)\}|\\end\{(?:itemize|enumerate)\})", u""},
};

// The names are plain letters, so each one becomes a pattern for a literal backslash followed by
// the name. These rows are appended after the math rewrites.
const std::pair<const char16_t *, const char16_t *> symbols[] = {
    {u"times", u"\u00D7"},  {u"cdot", u"\u00B7"},       {u"pm", u"\u00B1"},     {u"leq", u"\u2264"},
    {u"geq", u"\u2265"},    {u"neq", u"\u2260"},        {u"approx", u"\u2248"}, {u"infty", u"\u221E"},
    {u"rightarrow", u"\u2192"}, {u"alpha", u"\u03B1"},  {u"beta", u"\u03B2"},   {u"gamma", u"\u03B3"},
    {u"delta", u"\u03B4"},  {u"mu", u"\u03BC"},         {u"sigma", u"\u03C3"},  {u"theta", u"\u03B8"},
    {u"lambda", u"\u03BB"}, {u"pi", u"\u03C0"},
};

// Compiled once: the expressions are fixed. One that fails to compile leaves the text unchanged.
class CompiledRewrite {
public:
    // On a compile failure the pattern is dropped, so apply() becomes a no-op. The replacement
    // keeps ICU's "$n" group syntax.
    CompiledRewrite(const icu::UnicodeString &pattern, icu::UnicodeString replacement)
        : replacement_(std::move(replacement)) {
        UErrorCode status = U_ZERO_ERROR;
        pattern_.reset(icu::RegexPattern::compile(pattern, 0, status));
        if (U_FAILURE(status))
            pattern_.reset();
    }

    // If creating the matcher or replaceAll fails, `text` is left as it was, so one failing row
    // never garbles the input.
    void apply(icu::UnicodeString &text) const {
        if (!pattern_)
            return;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
        if (U_FAILURE(status))
            return;
        icu::UnicodeString result = matcher->replaceAll(replacement_, status);
        if (U_SUCCESS(status))
            text = result;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
    icu::UnicodeString replacement_;
};

const std::vector<CompiledRewrite> &compiledRewrites() {
    // A function-local static is initialised once, even with concurrent callers. Its elements hold
    // unique_ptrs, so the vector stores them by move.
    static const std::vector<CompiledRewrite> rewrites = [] {
        std::vector<CompiledRewrite> list;
        for (const Rewrite &rewrite : regexRewrites)
            list.emplace_back(icu::UnicodeString(rewrite.pattern), icu::UnicodeString(rewrite.replacement));
        return list;
    }();
    return rewrites;
}

const std::vector<CompiledRewrite> &compiledMathRewrites() {
    static const std::vector<CompiledRewrite> rewrites = [] {
        std::vector<CompiledRewrite> list;
        for (const Rewrite &rewrite : mathRewrites)
            list.emplace_back(icu::UnicodeString(rewrite.pattern), icu::UnicodeString(rewrite.replacement));
        for (const auto &[name, symbol] : symbols) {
            // The symbol is replacement text; a "$" or "\" in it would be read as a group reference.
            list.emplace_back(icu::UnicodeString(u"\\\\") + icu::UnicodeString(name), icu::UnicodeString(symbol));
        }
        return list;
    }();
    return rewrites;
}

// findAndReplace replaces every occurrence of the literal text, with no regex escaping. Here "\\["
// is the two characters backslash and bracket.
void replaceLiteral(icu::UnicodeString &text, const char16_t *from, const char16_t *to) {
    text.findAndReplace(icu::UnicodeString(from), icu::UnicodeString(to));
}

} // namespace

// Example: "\section*{Results}" becomes "# Results", and "\textbf{x}" becomes "**x**". Groups in
// all patterns reject braces, so nested arguments such as "\textbf{a {b}}" stay unchanged.
QString SummaryMarkup::normalizeLaTeX(const QString &input) {
    icu::UnicodeString text = toIcu(input);
    for (const CompiledRewrite &rewrite : compiledRewrites())
        rewrite.apply(text);
    replaceLiteral(text, u"\\[", u"");
    replaceLiteral(text, u"\\]", u"");
    replaceLiteral(text, u"\\(", u"");
    replaceLiteral(text, u"\\)", u"");
    for (const CompiledRewrite &rewrite : compiledMathRewrites())
        rewrite.apply(text);
    replaceLiteral(text, u"$", u"");
    return fromIcu(text);
}

QString SummaryMarkup::trimHorizontal(const QString &text) {
    auto horizontal = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = text.size();
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace quillon
