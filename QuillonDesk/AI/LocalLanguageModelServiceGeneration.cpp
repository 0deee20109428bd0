/*
 * Runs one text generation with the selected model. generate checks the processor, the model file
 * and llama-cli, cleans the prompt, registers a stop source of its own, runs llama-cli with an
 * output file in the install folder, then keeps the last answer in that file and passes it through
 * cleanGeneratedText. beginGeneration and endGeneration keep the running generations in a map
 * under the mutex, so cancelGeneration reaches each one and isGenerating falls only when the map
 * is empty. A failure is posted as lastError and rethrown to the caller.
 */
#include "QuillonDesk/AI/LocalLanguageModelService.h"

#include "QuillonDesk/AI/MainThreadDispatch.h"
#include "QuillonDesk/AI/RemovedOnExit.h"
#include "VentrixCore/Core/UUID.h"
#include "platform/process/ChildProcess.h"

#include <QFile>
#include <QRegularExpression>

namespace quillon {

namespace fs = std::filesystem;

namespace {

/// The line before each answer in the conversation that llama-cli writes to its output file.
const QString answerMarker = QStringLiteral("\nAssistant:\n");

QString readAnswerFile(const fs::path &path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("The answer of llama-cli could not be read: " + file.errorString().toStdString());
    }
    // The file is decoded as UTF-8 in full.
    return QString::fromUtf8(file.readAll());
}

QString removing(QString text, const QString &pattern,
                 QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
    return text.remove(QRegularExpression(pattern, options));
}

} // namespace

QString LocalLanguageModelService::generate(const QString &prompt, int maxTokens, std::stop_token stop) {
    requireSupportedProcessor();
    const auto model = selectedModel();
    if (!isInstalled(model)) throw LocalLanguageModelError::modelNotInstalled(model.title);
    const auto cli = findLlamaCLI();
    const auto modelFile = findModelFile(modelDirectory(model), model.filename);
    // Looked up again for their paths; either one missing is reported the same way as a model that
    // is not installed.
    if (!cli || !modelFile) throw LocalLanguageModelError::modelNotInstalled(model.title);

    // A NUL can come from the store or from pasted text; the program receives its prompt as a C
    // string, which would end there, so the character goes and the rest of the prompt stays.
    const QString request = QString(prompt).remove(QChar(0)).trimmed();
    // A prompt that is empty after trimming fails before any process starts.
    if (request.isEmpty()) throw LocalLanguageModelError::emptyResponse();
    const auto requestBytes = static_cast<std::size_t>(request.toUtf8().size());
    // The limit counts UTF-8 bytes, which is what the child receives, so a text of three-byte
    // characters reaches it at a third of the character count.
    if (requestBytes > platform::process::ChildProcess::maximumArgumentLength) {
        throw LocalLanguageModelError::generationFailed(
            QStringLiteral("the request is %1 bytes long, more than the %2 bytes the system lets a program receive in "
                           "one argument")
                .arg(requestBytes)
                .arg(platform::process::ChildProcess::maximumArgumentLength));
    }

    std::stop_source runStop;
    // Declared before the try so the caller's stop reaches this run for the whole call, including
    // while the answer is read.
    std::stop_callback forwardStop(stop, [runStop]() mutable { runStop.request_stop(); });
    // From here on, each path calls endGeneration exactly once: before the return, or in the
    // catch.
    const quint64 key = beginGeneration(runStop);
    const QString stageText = model.title + QStringLiteral(" is working locally…");
    onObjectThread(this, [this, stageText] {
        setIsGenerating(true);
        setGenerationStage(stageText);
        setLastError(std::nullopt);
    });

    // The random name keeps parallel generations from sharing an output file.
    const RemovedOnExit outputFile(installDirectory_ / ("generation-" + ventrix::UUID::random().uuidString() + ".txt"));
    try {
        // clang-format off
        const QStringList arguments{
            QStringLiteral("--model"), QString::fromStdString(modelFile->string()),
            QStringLiteral("--jinja"),
            QStringLiteral("--prompt"), request,
            QStringLiteral("--n-predict"), QString::number(std::clamp(maxTokens, 64, 4096)),
            QStringLiteral("--ctx-size"), QStringLiteral("8192"),
            QStringLiteral("--temp"), QStringLiteral("0.15"),
            QStringLiteral("--top-p"), QStringLiteral("0.9"),
            QStringLiteral("--single-turn"),
            QStringLiteral("--simple-io"),
            QStringLiteral("--no-display-prompt"),
            QStringLiteral("--no-show-timings"),
            QStringLiteral("--log-disable"),
            QStringLiteral("--reasoning"), QStringLiteral("off"),
            QStringLiteral("--reasoning-budget"), QStringLiteral("0"),
            QStringLiteral("--output-file"), QString::fromStdString(outputFile.path().string()),
            QStringLiteral("--color"), QStringLiteral("off"),
        };
        // clang-format on
        runProcess(*cli, arguments, modelDirectory(model), LocalLanguageModelError::Code::generationFailed,
                   runStop.get_token());

        // The file holds the whole conversation; line endings are unified first so the marker
        // matches, and only the text after its last occurrence is kept.
        QString text = readAnswerFile(outputFile.path());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (const auto marker = text.lastIndexOf(answerMarker); marker >= 0)
            text = text.mid(marker + answerMarker.size());
        const QString answer = cleanGeneratedText(text);
        // Throwing here lands in the catch below, which records the error and ends the generation.
        if (answer.isEmpty()) throw LocalLanguageModelError::emptyResponse();
        endGeneration(key);
        return answer;
    } catch (const std::exception &error) {
        const QString description = QString::fromUtf8(error.what());
        // The error text is posted to the GUI thread, and the original exception is rethrown
        // unchanged.
        onObjectThread(this, [this, description] { setLastError(description); });
        endGeneration(key);
        throw;
    }
}

quint64 LocalLanguageModelService::beginGeneration(const std::stop_source &stop) {
    std::lock_guard lock(mutex_);
    // Keys only increase, so a finished generation's key is never given to another.
    const quint64 key = nextGenerationID_++;
    generationStops_.emplace(key, stop);
    return key;
}

void LocalLanguageModelService::endGeneration(quint64 key) {
    {
        std::lock_guard lock(mutex_);
        generationStops_.erase(key);
    }
    // Another generation may still run: the flag falls only when the last one has ended.
    onObjectThread(this, [this] {
        // The map is read when the post runs, so a generation that started meanwhile keeps the
        // flag set.
        bool running;
        {
            std::lock_guard lock(mutex_);
            running = !generationStops_.empty();
        }
        setIsGenerating(running);
    });
}

QString LocalLanguageModelService::cleanGeneratedText(const QString &raw, const std::optional<QString> &startMarker) {
    // Terminal colour sequences such as "\x1B[0m" go first, so they cannot split the markers
    // matched below.
    QString text = removing(raw, QStringLiteral("\\x1B\\[[0-9;]*[A-Za-z]"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    const auto keepAfter = [&text](const QString &marker) {
        if (const auto at = text.indexOf(marker); at >= 0) {
            text = text.mid(at + marker.size());
            return true;
        }
        return false;
    };
    // Without a start marker, the text is cut after the first "[End thinking]", else after the
    // first "</think>"; an empty marker cuts nothing; if the marker is not found, the text stays
    // whole.
    if (!startMarker) {
        if (!keepAfter(QStringLiteral("[End thinking]"))) keepAfter(QStringLiteral("</think>"));
    } else if (!startMarker->isEmpty()) {
        keepAfter(*startMarker);
    }

    text = removing(text, QStringLiteral("(?s)\\[Start thinking\\].*?\\[End thinking\\]"));
    text = removing(text, QStringLiteral("(?s)<think>.*?</think>"));
    // Closed blocks are removed first, matching as little as possible; an unclosed opening then
    // drops everything after it. For example, "A<think>x</think>B<think>y" becomes "AB".
    text = removing(text, QStringLiteral("(?s)\\[Start thinking\\].*$"));
    text = removing(text, QStringLiteral("(?s)<think>.*$"));
    // Markers left standing alone are removed wherever they occur.
    for (const auto *marker : {"[Start thinking]", "[End thinking]", "<end_of_turn>", "<eos>"}) {
        text.remove(QString::fromLatin1(marker));
    }
    // Multiline mode removes only lines that hold nothing but "Exiting..." and surrounding
    // whitespace.
    text = removing(text, QStringLiteral("(?m)^\\s*Exiting\\.\\.\\.\\s*$"),
                    QRegularExpression::UseUnicodePropertiesOption);
    return text.trimmed();
}

} // namespace quillon
