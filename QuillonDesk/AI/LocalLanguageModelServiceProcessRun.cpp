#include "QuillonDesk/AI/LocalLanguageModelService.h"

#include "QuillonDesk/AI/NeuralProcessRunner.h"
#include "QuillonDesk/AI/ProcessLogTail.h"
#include "QuillonDesk/AI/RemovedOnExit.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/UUID.h"
#include "platform/process/ChildEnvironment.h"

#include <cstdlib>

namespace quillon {

namespace fs = std::filesystem;

namespace {

/// The number of log lines a failure message quotes.
constexpr int failureLogLines = 14;

} // namespace

QString LocalLanguageModelService::runProcess(const fs::path &executable, const QStringList &arguments,
                                              const std::optional<fs::path> &cacheFolder,
                                              LocalLanguageModelError::Code failureCase, std::stop_token stop) {
    const std::string run = ventrix::UUID::random().uuidString();
    const RemovedOnExit outputFile(installDirectory_ / ("process-" + run + ".out"));
    const RemovedOnExit logFile(installDirectory_ / ("process-" + run + ".log"));

    NeuralProcessRunner::Launch launch;
    launch.executable = executable;
    for (const auto &argument : arguments)
        launch.arguments.push_back(argument.toStdString());
    launch.environment = platform::process::ChildEnvironment::standard();
    if (cacheFolder) {
        launch.environment["LLAMA_CACHE"] = cacheFolder->string();
    } else if (const char *inherited = std::getenv("LLAMA_CACHE")) {
        launch.environment["LLAMA_CACHE"] = inherited;
    }
    launch.standardOutput = outputFile.path();
    launch.standardError = logFile.path();

    NeuralProcessRunner runner(std::move(launch));
    const int status = runner.runWithCancellation(stop);
    // A stop asked for by the user or by the caller is a cancellation, whatever status the
    // terminated program reported.
    if (stop.stop_requested() || runner.isCancelled()) throw ventrix::CancellationError();

    const QString output = ProcessLogTail::readText(outputFile.path());
    if (status != 0) {
        QString message = ProcessLogTail::lastLines(logFile.path(), failureLogLines);
        if (message.isEmpty()) message = QStringLiteral("the process exited with code ") + QString::number(status);
        throw LocalLanguageModelError::withPayload(failureCase, message);
    }
    return output;
}

} // namespace quillon
