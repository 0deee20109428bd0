// Compiles the LaTeX summary export in every language a summary can be written in, and under
// locales whose dates are written in other scripts, with the TeX engine each file names. It changes
// ICU's default locale, so it runs in a process of its own.
#include "QuillonDesk/Model/LanguageCodes.h"
#include "QuillonDesk/Model/SummaryDocumentWriter.h"

#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

using namespace quillon;
using testsupport::MediaTools;
namespace fs = std::filesystem;

namespace {

// One sentence per offered language, with letters the language's script needs.
const std::map<QString, QString> sentences{
    {"sv", "Vi möttes två gånger och åt smörgåsar."},
    {"en", "We met twice and agreed on the plan."},
    {"de", "Wir haben uns zweimal getroffen und über Größe gesprochen."},
    {"fr", "Nous nous sommes réunis deux fois à Genève, où l'été était sec."},
    {"es", "Nos reunimos dos veces en España, señor."},
    {"it", "Ci siamo incontrati due volte in città."},
    {"pt", "Reunimo-nos duas vezes em São Paulo."},
    {"nl", "We hebben elkaar twee keer ontmoet in België."},
    {"da", "Vi mødtes to gange i Århus."},
    {"nb", "Vi møttes to ganger i Tromsø."},
    {"fi", "Tapasimme kahdesti Hämeenlinnassa."},
    {"is", "Við hittumst tvisvar á Þingvöllum."},
    {"pl", "Spotkaliśmy się dwa razy w Łodzi."},
    {"cs", "Setkali jsme se dvakrát v Brně, řekl Jiří."},
    {"uk", "Ми зустрілися двічі в Києві."},
    {"tr", "İki kez İstanbul'da buluştuk ve ığdır çayı içtik."},
    {"ar", "التقينا مرتين في القاهرة."},
    {"he", "נפגשנו פעמיים בירושלים."},
    {"hi", "हम दो बार दिल्ली में मिले।"},
    {"ja", "私たちは東京で二回会いました。"},
    {"ko", "우리는 서울에서 두 번 만났습니다."},
    {"zh", "我们在北京见了两次面。"},
};

QString summaryIn(const QString &sentence) {
    return "# " + sentence + "\n" + sentence + " Maria said \"We go\" and paid $5 for **coffee**.\n\n- " + sentence +
           "\n1. " + sentence + "\n> " + sentence + "\n$$\nE = mc^2\n$$";
}

struct Compilation {
    std::string engine;
    std::string error; // empty when the PDF was made
    std::string text;  // of the PDF
    std::string log;
};

std::string fileText(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Compiles with the engine the file names in its first lines (pdfLaTeX unless it names another).
Compilation compile(const fs::path &tex) {
    Compilation result;
    const std::string source = fileText(tex);
    result.engine = source.find("% !TEX program = lualatex") != std::string::npos ? "lualatex" : "pdflatex";
    const fs::path folder = tex.parent_path();
    try {
        MediaTools::run(result.engine, {"-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error",
                                        "-output-directory", folder.string(), tex.string()});
    } catch (const std::exception &error) {
        result.error = error.what();
    }
    result.log = fileText(folder / (tex.stem().string() + ".log"));
    const fs::path pdf = folder / (tex.stem().string() + ".pdf");
    if (result.error.empty() && fs::exists(pdf))
        result.text = MediaTools::run("pdftotext", {pdf.string(), "-"});
    else if (result.error.empty())
        result.error = "no PDF";
    return result;
}

std::string tail(const std::string &text) { return text.substr(text.size() > 2500 ? text.size() - 2500 : 0); }

/// Sets ICU's default locale (which dates in exports follow) for one scope.
class DefaultLocale {
public:
    explicit DefaultLocale(const char *name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

struct Case {
    std::string name;
    fs::path tex;
    QString expectedWord; // a word the PDF's text must hold, when its script reads back in order
};

// Compiles every case, the first Unicode-engine one alone (it may build the font cache), the rest
// side by side.
std::map<std::string, Compilation> compileAll(const std::vector<Case> &cases) {
    std::map<std::string, Compilation> results;
    std::vector<Case> rest;
    bool warmed = false;
    for (const Case &c : cases) {
        if (!warmed && fileText(c.tex).find("% !TEX program = lualatex") != std::string::npos) {
            results[c.name] = compile(c.tex);
            warmed = true;
        } else {
            rest.push_back(c);
        }
    }
    const size_t width = std::max(2u, std::thread::hardware_concurrency());
    for (size_t start = 0; start < rest.size(); start += width) {
        std::vector<std::pair<std::string, std::future<Compilation>>> running;
        for (size_t i = start; i < std::min(rest.size(), start + width); ++i)
            running.emplace_back(rest[i].name, std::async(std::launch::async, compile, rest[i].tex));
        for (auto &[name, future] : running)
            results[name] = future.get();
    }
    return results;
}

void expectCompiled(const Case &c, const Compilation &result) {
    EXPECT_TRUE(result.error.empty()) << c.name << " with " << result.engine << ": " << result.error << "\n"
                                      << tail(result.log);
    EXPECT_EQ(result.log.find("Missing character"), std::string::npos) << c.name << "\n" << tail(result.log);
    if (!c.expectedWord.isEmpty())
        EXPECT_NE(result.text.find(c.expectedWord.toStdString()), std::string::npos) << c.name << ": " << result.text;
}

} // namespace

TEST(SummaryLaTeXCompilation, EveryOfferedLanguageCompilesWithTheEngineItNames) {
    QUILLON_REQUIRE_TOOL("pdflatex");
    QUILLON_REQUIRE_TOOL("lualatex");
    QUILLON_REQUIRE_TOOL("pdftotext");
    DefaultLocale locale("en_US");
    testsupport::TemporaryDirectory folder;
    std::vector<Case> cases;
    for (const QString &code : summaryOutputLanguageCodes()) {
        ASSERT_TRUE(sentences.count(code)) << code.toStdString();
        TranscriptDocument document;
        document.title = sentences.at(code);
        document.languageCode = code;
        const fs::path dir = folder / code.toStdString();
        fs::create_directories(dir);
        const QString sentence = sentences.at(code);
        const bool readsInOrder = code != "ar" && code != "he" && code != "hi";
        cases.push_back({code.toStdString(),
                         folder.write(code.toStdString() + "/summary.tex",
                                      SummaryDocumentWriter::writeLaTeX(document, SummaryStyle::meetingMinutes,
                                                                        summaryIn(sentence))
                                          .toStdString()),
                         readsInOrder ? sentence.split(' ').first() : QString()});
    }
    const auto results = compileAll(cases);
    for (const Case &c : cases) {
        const Compilation &result = results.at(c.name);
        expectCompiled(c, result);
        // Latin-script summaries keep the engine the file has always named; the quotes survive the
        // Swedish and German shorthands.
        const bool latin = c.name != "uk" && c.name != "ar" && c.name != "he" && c.name != "hi" && c.name != "ja" &&
                           c.name != "ko" && c.name != "zh";
        EXPECT_EQ(result.engine, latin ? "pdflatex" : "lualatex") << c.name;
        if (c.name == "sv" || c.name == "de")
            EXPECT_NE(result.text.find("said \"We go\""), std::string::npos) << c.name << ": " << result.text;
    }
}

// The date is written in the user's locale: in another script it must still compile, even for an
// English summary.
TEST(SummaryLaTeXCompilation, DatesInTheUsersLocaleCompile) {
    QUILLON_REQUIRE_TOOL("pdflatex");
    QUILLON_REQUIRE_TOOL("lualatex");
    QUILLON_REQUIRE_TOOL("pdftotext");
    testsupport::TemporaryDirectory folder;
    std::vector<Case> cases;
    for (const char *name : {"ja_JP", "ar_EG", "ru_RU", "sv_SE"}) {
        DefaultLocale locale(name);
        TranscriptDocument document;
        document.title = "Weekly sync";
        document.languageCode = "en";
        fs::create_directories(folder / name);
        cases.push_back({name,
                         folder.write(std::string(name) + "/summary.tex",
                                      SummaryDocumentWriter::writeLaTeX(document, SummaryStyle::shortBrief,
                                                                        "We met **twice**.")
                                          .toStdString()),
                         "twice"});
    }
    const auto results = compileAll(cases);
    for (const Case &c : cases)
        expectCompiled(c, results.at(c.name));
    EXPECT_EQ(results.at("sv_SE").engine, "pdflatex");
    EXPECT_EQ(results.at("ja_JP").engine, "lualatex");
}
