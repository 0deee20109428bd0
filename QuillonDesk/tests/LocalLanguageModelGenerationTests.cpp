/*
 * These tests drive LocalLanguageModelService against the fake llama-cli that the fixture puts in
 * the runtime folder. They cover process runs (output, mapping a failed exit to the caller's error
 * code, filtering the environment, stopping) and generation (the exact argument list, clamping the
 * token budget, dropping NULs, cleaning the answer, failing before any run, lastError, cancel),
 * plus the static text cleaner. The fixture builds the service lazily in a temporary data folder,
 * so installRuntime or installSelectedModel must run before cli calls can be inspected. Background
 * runs are stopped only after waitUntil sees the fake's "started" state file. processEvents is
 * pumped before isGenerating or lastError are read, so updates posted through the event loop are
 * visible.
 */
#include "EventLoopWaiting.h"
#include "LocalLanguageModelTesting.h"
#include "VentrixCore/Core/Cancellation.h"

#include <QSignalSpy>

namespace {

using quillon::LocalLanguageModelError;
using quillon::LocalLanguageModelService;
using quillon::tests::finish;
using quillon::tests::LocalLanguageModelTest;
using quillon::tests::runInBackground;
using quillon::tests::waitUntil;
namespace fs = std::filesystem;

/// Names of the files directly in the install folder that a run leaves behind.
std::vector<std::string> leftovers(const fs::path &folder, const std::string &prefix) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder end the loop with no names
    // instead of throwing, so an empty result alone does not prove the folder exists; the process
    // tests create it beforehand.
    for (const auto &entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        // Only direct entries whose file name begins with the prefix count, for example the
        // "process-" or "generation-" files a run creates.
        if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
}

using LocalLanguageModelProcessRun = LocalLanguageModelTest;

// /bin/echo prints "OK\n", and the newline survives in the result, so runProcess returns the
// output as written, without trimming it.
TEST_F(LocalLanguageModelProcessRun, ReturnsTheOutputAndLeavesNoTemporaryFiles) {
    fs::create_directories(service().installDirectory());
    const auto output =
        service().runProcess("/bin/echo", {"OK"}, std::nullopt, LocalLanguageModelError::Code::generationFailed);
    EXPECT_EQ(output, "OK\n");
    EXPECT_TRUE(leftovers(service().installDirectory(), "process-").empty());
}

TEST_F(LocalLanguageModelProcessRun, TurnsAFailedExitIntoTheCallersErrorWithTheLogTail) {
    auto &cli = installRuntime();
    fs::create_directories(service().installDirectory());
    struct Case {
        const char *scenario;
        LocalLanguageModelError::Code failure;
        QString message;
    };
    QStringList lastFourteen;
    for (int line = 7; line <= 20; ++line)
        lastFourteen << QStringLiteral("failure line %1").arg(line);
    const std::vector<Case> cases{
        {"fail", LocalLanguageModelError::Code::modelDownloadFailed,
         "The language model could not be downloaded: " + lastFourteen.join('\n')},
        {"silent-fail", LocalLanguageModelError::Code::generationFailed,
         "The local language model could not generate the text: the process exited with code 15"},
    };
    // The code passed as the fourth argument must come back unchanged, so runProcess takes the
    // error category from its caller. Temporary files must be gone after a failure too.
    for (const auto &item : cases) {
        cli.setScenario(item.scenario);
        try {
            service().runProcess(cli.path(), {}, std::nullopt, item.failure);
            // ADD_FAILURE rather than FAIL keeps the loop going, so the other case and the
            // leftover check still run.
            ADD_FAILURE() << item.scenario << " succeeded";
        } catch (const LocalLanguageModelError &error) {
            EXPECT_EQ(error.code(), item.failure);
            EXPECT_EQ(error.description(), item.message);
        }
        EXPECT_TRUE(leftovers(service().installDirectory(), "process-").empty());
    }
}

TEST_F(LocalLanguageModelProcessRun, HandsTheChildAnAllowListedEnvironmentWithItsCacheFolder) {
    auto &cli = installRuntime();
    fs::create_directories(service().installDirectory());
    // The space in the folder name checks that the path reaches LLAMA_CACHE whole, without being
    // split.
    const auto cache = data / "cache folder";
    service().runProcess(cli.path(), {"--output-file", (data / "out.txt").string().c_str()}, cache,
                         LocalLanguageModelError::Code::generationFailed);
    // environment(0) is the environment of the first recorded call. PATH is replaced by a fixed
    // system path rather than inherited.
    const auto environment = cli.environment(0);
    EXPECT_EQ(environment.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(environment.at("LLAMA_CACHE"), cache.string());
    const std::set<std::string> allowed{"PATH",          "LLAMA_CACHE", "HOME",   "USER", "LOGNAME", "LANG",
                                        "LANGUAGE",      "TZ",          "TMPDIR", "PWD",  "SHLVL",   "_",
                                        "SSL_CERT_FILE", "SSL_CERT_DIR"};
    // Any variable outside the listed names, the LC_ family and the *_proxy / *_PROXY names fails
    // here, so the environment is built from an allow list rather than copied.
    for (const auto &[name, value] : environment) {
        EXPECT_TRUE(allowed.count(name) || name.starts_with("LC_") || name.ends_with("_proxy") ||
                    name.ends_with("_PROXY"))
            << name << " reached the child";
    }
}

TEST_F(LocalLanguageModelProcessRun, ReportsAStopAsCancellationAndNeverStartsWhenStoppedBefore) {
    auto &cli = installRuntime();
    fs::create_directories(service().installDirectory());
    std::stop_source early;
    // Requesting the stop before the call tests the early exit: CancellationError is thrown and
    // the fake records no call.
    early.request_stop();
    EXPECT_THROW(service().runProcess(cli.path(), {}, std::nullopt, LocalLanguageModelError::Code::generationFailed,
                                      early.get_token()),
                 ventrix::CancellationError);
    EXPECT_TRUE(cli.calls().empty()) << "a stopped run never starts its program";

    cli.setScenario("wait");
    std::stop_source stop;
    auto run = runInBackground([&] {
        return service().runProcess(cli.path(), {}, std::nullopt, LocalLanguageModelError::Code::generationFailed,
                                    stop.get_token());
    });
    // Waiting for the "started" file makes the stop hit a running child; stopping sooner would
    // only repeat the early case above.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(cli.stateFile("started")); }));
    stop.request_stop();
    // The killed child's exit must surface as cancellation, not as the "exited with code 15"
    // failure that a signalled exit would otherwise produce.
    EXPECT_THROW(finish(run), ventrix::CancellationError) << "not as 'exited with code 15'";
    EXPECT_TRUE(leftovers(service().installDirectory(), "process-").empty());
}

using LocalLanguageModelGeneration = LocalLanguageModelTest;

// The budgets map as 10→64, 900 and 2200 unchanged, and 100000→4096, so --n-predict is clamped to
// 64..4096.
TEST_F(LocalLanguageModelGeneration, PassesTheModelThePromptAndTheClampedBudget) {
    const auto model = installSelectedModel();
    auto &cli = installRuntime();
    for (const auto &[budget, passed] :
         std::vector<std::pair<int, std::string>>{{10, "64"}, {900, "900"}, {2200, "2200"}, {100000, "4096"}}) {
        EXPECT_EQ(service().generate("  Summarize this.\nPlease.  \n", budget), "OK");
        const auto arguments = cli.calls().back();
        ASSERT_EQ(arguments.size(), 26u);
        EXPECT_EQ(arguments[6], passed);
    }
    const auto arguments = cli.calls().back();
    // canonical needs the model file to exist, which installSelectedModel ensured, and resolves
    // the path the way the service passes it.
    const auto modelFile = fs::canonical(service().modelDirectory(model) / model.filename.toStdString());
    const std::vector<std::string> expected{"--model",
                                            modelFile.string(),
                                            "--jinja",
                                            "--prompt",
                                            "Summarize this.\nPlease.",
                                            "--n-predict",
                                            "4096",
                                            "--ctx-size",
                                            "8192",
                                            "--temp",
                                            "0.15",
                                            "--top-p",
                                            "0.9",
                                            "--single-turn",
                                            "--simple-io",
                                            "--no-display-prompt",
                                            "--no-show-timings",
                                            "--log-disable",
                                            "--reasoning",
                                            "off",
                                            "--reasoning-budget",
                                            "0",
                                            "--output-file",
                                            arguments[23],
                                            "--color",
                                            "off"};
    // The prompt arrives trimmed at both ends, with its inner newline kept. arguments[23], the
    // output file path, differs on each run, so it is copied from the call and checked separately.
    EXPECT_EQ(arguments, expected);
    // The output file lives in the install folder under a "generation-" name and must be deleted
    // once the run ends.
    EXPECT_TRUE(arguments[23].starts_with((service().installDirectory() / "generation-").string()));
    EXPECT_EQ(cli.environment(0).at("LLAMA_CACHE"), service().modelDirectory(model).string());
    EXPECT_TRUE(leftovers(service().installDirectory(), "generation-").empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(service().isGenerating());
    // After a finished run the stage text still names the selected model as working; only
    // isGenerating returns to false.
    EXPECT_EQ(service().generationStage(), "Gemma 3 · 1B is working locally…");
}

TEST_F(LocalLanguageModelGeneration, PassesTheWholePromptWhenItHoldsNulCharacters) {
    installSelectedModel();
    auto &cli = installRuntime();
    // The store keeps a NUL that pasted text brought in; a program receives its arguments as C
    // strings, where a NUL would end the prompt.
    const QString prompt = QStringLiteral("Proofread these lines.\n1. Before") + QChar(0) +
                           QStringLiteral("after.\n2. The second line.") + QChar(0);
    EXPECT_EQ(service().generate(prompt, 100), "OK");
    const auto arguments = cli.calls().back();
    ASSERT_EQ(arguments.size(), 26u);
    // Both NULs are dropped rather than replaced: "Before"+NUL+"after" becomes "Beforeafter", and
    // the trailing NUL disappears.
    EXPECT_EQ(arguments[4], "Proofread these lines.\n1. Beforeafter.\n2. The second line.");
    // Checking index 5 confirms the prompt stayed a single argument, with "--n-predict" directly
    // after it.
    EXPECT_EQ(arguments[5], "--n-predict");
}

TEST_F(LocalLanguageModelGeneration, TakesTheLastAnswerAndCleansIt) {
    installSelectedModel();
    auto &cli = installRuntime();
    struct Case {
        std::string reply;
        QString answer;
    };
    // The cases show the cleaning: only the text after the last "Assistant:" line is kept, think
    // blocks and <end_of_turn> are removed, ANSI colour codes are stripped, and a trailing
    // "Exiting..." line is dropped.
    const std::vector<Case> cases{
        {"first answer\nAssistant:\nsecond answer", "second answer"},
        {"<think>pondering</think>\nThe answer.<end_of_turn>", "The answer."},
        {"\x1B[1;32mgreen\x1B[0m words", "green words"},
        {"The answer.\n\nExiting...", "The answer."},
    };
    for (const auto &item : cases) {
        cli.setReply(item.reply);
        EXPECT_EQ(service().generate("question", 100), item.answer);
    }
}

// An early failure must leave no trace: no isGeneratingChanged signal, no lastError and no call to
// the program.
TEST_F(LocalLanguageModelGeneration, FailsBeforeAnyRunWhenTheModelOrThePromptIsUnusable) {
    QSignalSpy generating(&service(), &LocalLanguageModelService::isGeneratingChanged);
    try {
        service().generate("question", 100);
        ADD_FAILURE() << "generated without a model";
    } catch (const LocalLanguageModelError &error) {
        EXPECT_EQ(error.code(), LocalLanguageModelError::Code::modelNotInstalled);
        EXPECT_EQ(error.description(),
                  "Gemma 3 · 1B has not been downloaded. Download the model in Settings > Models.");
    }

    installSelectedModel();
    auto &cli = installRuntime();
    // A whitespace-only prompt and one of 200000 characters are both rejected before any run, each
    // with its own code.
    for (const QString &prompt : {QStringLiteral(" \n\t "), QString(QString(200000, QLatin1Char('x')))}) {
        try {
            service().generate(prompt, 100);
            ADD_FAILURE() << "generated from an unusable prompt";
        } catch (const LocalLanguageModelError &error) {
            // The prompt picks the expected code: empty after trimming gives emptyResponse, and
            // the oversized one gives generationFailed.
            EXPECT_EQ(error.code(), prompt.trimmed().isEmpty() ? LocalLanguageModelError::Code::emptyResponse
                                                               : LocalLanguageModelError::Code::generationFailed)
                << error.what();
        }
    }
    EXPECT_TRUE(cli.calls().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(generating.count(), 0);
    EXPECT_FALSE(service().lastError());
}

TEST_F(LocalLanguageModelGeneration, LeavesTheDescriptionOfAFailureInLastError) {
    installSelectedModel();
    auto &cli = installRuntime();
    // An unterminated "[Start thinking]" cleans down to an empty answer, which surfaces as the
    // no-response message.
    cli.setReply("[Start thinking] and never done");
    EXPECT_THROW(service().generate("question", 100), LocalLanguageModelError);
    QCoreApplication::processEvents();
    EXPECT_EQ(service().lastError(), "The local language model returned no response. Try again.");

    cli.setScenario("fail");
    EXPECT_THROW(service().generate("question", 100), LocalLanguageModelError);
    QCoreApplication::processEvents();
    ASSERT_TRUE(service().lastError());
    EXPECT_TRUE(
        service().lastError()->startsWith("The local language model could not generate the text: failure line 7"));
    EXPECT_FALSE(service().isGenerating());
    EXPECT_TRUE(leftovers(service().installDirectory(), "generation-").empty());
}

TEST_F(LocalLanguageModelGeneration, CancellingGenerationsStopsThemAsCancellation) {
    installSelectedModel();
    auto &cli = installRuntime();
    cli.setScenario("wait");
    auto generation = runInBackground([&] { return service().generate("question", 100); });
    ASSERT_TRUE(waitUntil([&] { return service().isGenerating() && fs::exists(cli.stateFile("started")); }));
    // isGenerating is checked right after cancel without pumping events, so cancel clears the flag
    // at once.
    service().cancel();
    EXPECT_FALSE(service().isGenerating());
    EXPECT_THROW(finish(generation), ventrix::CancellationError);
    EXPECT_EQ(service().lastError(), "The operation was cancelled.");
    EXPECT_FALSE(service().isGenerating());
}

TEST(LocalLanguageModelCleaning, RemovesTheResidueOfAModelRun) {
    struct Case {
        QString raw;
        std::optional<QString> startMarker;
        QString cleaned;
    };
    // The cases show the cleaning rules. An unterminated opening marker drops everything after it.
    // Only one closing marker is cut: in "a[End thinking]b</think>c" the text up to "[End
    // thinking]" goes and the later "</think>" stays. An empty start marker acts like none.
    // "Exiting..." is removed only when it stands alone on a line. A start marker that is absent
    // leaves the text whole.
    const std::vector<Case> cases{
        {"[Start thinking]hmm[End thinking]Answer", std::nullopt, "Answer"},
        {"before</think>after", std::nullopt, "after"},
        {"a[End thinking]b</think>c", std::nullopt, "b</think>c"},
        {"Answer [Start thinking] unterminated", std::nullopt, "Answer"},
        {"Answer <think> unterminated", std::nullopt, "Answer"},
        {"x<think>a</think>y<think>b</think>z", "", "xyz"},
        {"One<eos>\r\nTwo<end_of_turn>", std::nullopt, "One\nTwo"},
        {"Line\n  Exiting...  \n\nMore", std::nullopt, "Line\n\nMore"},
        {"Exiting... is a word here", std::nullopt, "Exiting... is a word here"},
        {"PROMPT: q\nANSWER: a", "ANSWER:", "a"},
        {"no marker here", "ANSWER:", "no marker here"},
        {"\x1B[31mred\x1B[0m", std::nullopt, "red"},
        {"[Start thinking] only", std::nullopt, ""},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(LocalLanguageModelService::cleanGeneratedText(item.raw, item.startMarker), item.cleaned)
            << item.raw.toStdString();
    }
}

} // namespace
