/*
 * Runs an outside program once, with its standard output and standard error sent to files in the
 * install folder, and clears run files and partial model downloads that earlier runs left behind.
 * runProcess names both files after a fresh random UUID and holds them in RemovedOnExit objects
 * for the length of the call. The result is the program's output as text. A stop becomes a
 * cancellation, and a non-zero status becomes a LocalLanguageModelError that quotes the end of the
 * log.
 */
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

/// The names of a run's files: "process-<run>.out" and "process-<run>.log".
constexpr const char *runFilePrefix = "process-";
constexpr const char *outputSuffix = ".out";
constexpr const char *logSuffix = ".log";

// Both parts of the naming rule must hold: "process-x.out" and "process-x.log" match, while
// "process-x.txt" and "run-x.log" do not.
bool isRunFile(const std::string &name) {
    return name.starts_with(runFilePrefix) && (name.ends_with(outputSuffix) || name.ends_with(logSuffix));
}

} // namespace

void LocalLanguageModelService::removeFilesOfEndedRuns() {
    std::error_code error;
    // A folder that cannot be opened, or a failed step, ends the scan quietly: the error code
    // stops the loop instead of throwing.
    for (fs::directory_iterator entry(installDirectory_, error), end; !error && entry != end; entry.increment(error)) {
        // Each entry gets its own error code, so a failed type check or removal skips only that
        // file and the scan goes on.
        std::error_code ignored;
        if (isRunFile(entry->path().filename().string()) && !entry->is_directory(ignored))
            fs::remove(entry->path(), ignored);
    }
    // Links are not followed: nothing outside the models folder is ever removed.
    for (fs::recursive_directory_iterator entry(modelsDirectory_, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        // Walks the whole models tree and removes any non-folder entry whose name ends with
        // partialDownloadSuffix.
        if (entry->path().filename().string().ends_with(partialDownloadSuffix) && !entry->is_directory(ignored))
            fs::remove(entry->path(), ignored);
    }
}

QString LocalLanguageModelService::runProcess(const fs::path &executable, const QStringList &arguments,
                                              const std::optional<fs::path> &cacheFolder,
                                              LocalLanguageModelError::Code failureCase, std::stop_token stop) {
    // A fresh random name for each run keeps two runs in the same install folder from writing into
    // each other's files.
    const std::string run = ventrix::UUID::random().uuidString();
    const RemovedOnExit outputFile(installDirectory_ / (runFilePrefix + run + outputSuffix));
    const RemovedOnExit logFile(installDirectory_ / (runFilePrefix + run + logSuffix));

    NeuralProcessRunner::Launch launch;
    launch.executable = executable;
    for (const auto &argument : arguments)
        launch.arguments.push_back(argument.toStdString());
    launch.environment = platform::process::ChildEnvironment::standard();
    // LLAMA_CACHE is set here: an explicit cacheFolder wins over the parent's value, which is
    // passed on only when it is set. With neither, nothing is added.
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

    // The output is read before the status is checked, and an unreadable output file gives an
    // empty string rather than an error.
    const QString output = ProcessLogTail::readText(outputFile.path());
    if (status != 0) {
        QString message = ProcessLogTail::lastLines(logFile.path(), failureLogLines);
        // Example: a program that exits with 3 and logs nothing gives "the process exited with
        // code 3".
        if (message.isEmpty()) message = QStringLiteral("the process exited with code ") + QString::number(status);
        throw LocalLanguageModelError::withPayload(failureCase, message);
    }
    return output;
}

} // namespace quillon
