/*
 * Holds the installation, child-process and synthesis machinery shared by the speech engines,
 * while a Profile and the virtual hooks supply what differs. install and generate run on a worker
 * thread, post their field changes to the GUI thread through onGui, and combine the caller's stop
 * with cancelToken, so both the caller and cancel can stop them. runProcess publishes each child's
 * runner, and speakManifest publishes the M4A exporter, under activeMutex_; this is how cancel and
 * the destructor reach them. Each operation clears those pointers when it ends, and cancel also
 * swaps in a fresh stop source so the next operation starts unstopped.
 */
#include "QuillonDesk/Speech/SpeechEngineService.h"

#include "QuillonDesk/AI/NeuralProcessRunner.h"
#include "QuillonDesk/AI/ProcessLogTail.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Speech/ErrorText.h"
#include "QuillonDesk/Speech/AudioExportService.h"
#include "QuillonDesk/Speech/SpeechWorkFolder.h"
#include "QuillonDesk/Speech/StopLink.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/media/AssetExporter.h"
#include "platform/process/ChildEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fstream>

#include <unistd.h>

namespace quillon {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const QString &path) { return fs::path(path.toStdString()); }

// Existence alone is not enough for the interpreter: access with X_OK also requires the execute
// permission, so a copied but non-executable file does not count as installed.
bool isExecutableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

} // namespace

// installDirectory_ is derived from environment_ and profile_, which are declared before it, so
// both are already moved in when it is built.
SpeechEngineService::SpeechEngineService(Profile profile, SpeechEngineEnvironment environment, QObject *parent)
    : QObject(parent), profile_(std::move(profile)), environment_(std::move(environment)),
      installDirectory_(QDir(environment_.dataFolder).filePath(profile_.folderName)) {}

SpeechEngineService::~SpeechEngineService() {
    // A run still waiting on its child would otherwise keep it running after the application ends.
    std::lock_guard lock(activeMutex_);
    operationStop_.request_stop();
    if (activeRunner_) activeRunner_->cancel();
    if (activeExporter_) activeExporter_->cancel();
}

QString SpeechEngineService::binDirectory() const { return QDir(installDirectory_).filePath(QStringLiteral("bin")); }
QString SpeechEngineService::environmentDirectory() const { return QDir(installDirectory_).filePath(QStringLiteral("environment")); }
QString SpeechEngineService::modelCacheDirectory() const { return QDir(installDirectory_).filePath(QStringLiteral("models")); }
QString SpeechEngineService::helperPath() const { return QDir(installDirectory_).filePath(profile_.scriptFileName); }
QString SpeechEngineService::readyMarkerPath() const { return QDir(installDirectory_).filePath(profile_.readyMarkerName); }
QString SpeechEngineService::logPath() const { return QDir(installDirectory_).filePath(QStringLiteral("last-process.log")); }
QString SpeechEngineService::pythonPath() const { return QDir(environmentDirectory()).filePath(QStringLiteral("bin/python")); }

// Observable fields.

void SpeechEngineService::setIsInstalling(bool value) {
    // Each setter emits only on an actual change, so repeated reports of the same stage or
    // progress cause no signal.
    if (isInstalling_ == value) return;
    isInstalling_ = value;
    emit isInstallingChanged(value);
}

void SpeechEngineService::setIsGenerating(bool value) {
    if (isGenerating_ == value) return;
    isGenerating_ = value;
    emit isGeneratingChanged(value);
}

void SpeechEngineService::setProgress(double value) {
    if (progress_ == value) return;
    progress_ = value;
    emit progressChanged(value);
}

void SpeechEngineService::setStage(const QString &value) {
    if (stage_ == value) return;
    stage_ = value;
    emit stageChanged(value);
}

void SpeechEngineService::setLastError(const QString &value) {
    if (lastError_ == value) return;
    lastError_ = value;
    emit lastErrorChanged(value);
}

void SpeechEngineService::onGui(std::function<void(SpeechEngineService &)> change) {
    MainThread::run(this, [this, change = std::move(change)] { change(*this); });
}

void SpeechEngineService::report(const QString &stage, double progress) {
    // Stage and progress go in one posted change, so a viewer never sees a new stage paired with
    // the old progress value.
    onGui([stage, progress](SpeechEngineService &service) {
        service.setStage(stage);
        service.setProgress(progress);
    });
}

// Readiness, cancel and removal.

bool SpeechEngineService::isInstalled() const {
    // The disk is checked afresh on each call. The ready marker is removed at the start of a
    // re-installation and is passed only to the model step, so an interrupted install reads as not
    // installed.
    return QFileInfo::exists(readyMarkerPath()) && isExecutableFile(pythonPath()) && QFileInfo::exists(helperPath());
}

std::shared_ptr<NeuralProcessRunner> SpeechEngineService::activeRunner() const {
    std::lock_guard lock(activeMutex_);
    return activeRunner_;
}

void SpeechEngineService::setActiveRunner(std::shared_ptr<NeuralProcessRunner> runner) {
    std::lock_guard lock(activeMutex_);
    activeRunner_ = std::move(runner);
}

void SpeechEngineService::setActiveExporter(std::shared_ptr<platform::media::AssetExporter> exporter) {
    std::lock_guard lock(activeMutex_);
    activeExporter_ = std::move(exporter);
}

std::stop_token SpeechEngineService::cancelToken() {
    std::lock_guard lock(activeMutex_);
    return operationStop_.get_token();
}

void SpeechEngineService::cancel() {
    std::shared_ptr<NeuralProcessRunner> runner;
    std::shared_ptr<platform::media::AssetExporter> exporter;
    {
        std::lock_guard lock(activeMutex_);
        // Moving the pointers out under the lock empties the fields, so activeRunner() returns
        // null afterwards and a second cancel finds nothing. The cancel calls themselves run
        // outside the lock.
        runner = std::move(activeRunner_);
        exporter = std::move(activeExporter_);
        // Stops what runs now (a transfer, the step checks, a runner not yet published); the
        // next operation starts with a fresh stop.
        operationStop_.request_stop();
        // Tokens already handed out stay stopped, while cancelToken gives later operations a live
        // one.
        operationStop_ = std::stop_source();
    }
    if (runner) runner->cancel();
    if (exporter) exporter->cancel();
    // These fields are cleared directly, not through onGui, so cancel is meant for the GUI thread;
    // the stopped operation posts the same values again when it ends.
    setIsInstalling(false);
    setIsGenerating(false);
}

void SpeechEngineService::removeInstallation() {
    cancel();
    // Only the engine's own folder inside the application's data folder is ever deleted.
    const QString folder = QDir::cleanPath(installDirectory_);
    // The allowed root is the cleaned absolute parent of the data folder. The engine folder must
    // lie below it and carry the profile's folder name, or nothing is deleted and the fields stay
    // unchanged.
    const QString dataRoot = QDir::cleanPath(QFileInfo(QDir::cleanPath(environment_.dataFolder)).absolutePath());
    if (!folder.startsWith(dataRoot + QLatin1Char('/')) || QFileInfo(folder).fileName() != profile_.folderName) return;
    // symlink_status is checked so that a dangling link at that path is still removed; remove_all
    // deletes a link itself, not its target.
    if (fs::exists(fs::symlink_status(pathOf(folder)))) fs::remove_all(pathOf(folder));
    setProgress(0);
    setStage({});
    setLastError({});
}

// Child processes.

std::map<std::string, std::string> SpeechEngineService::childEnvironment() const {
    // Starts from the platform's allow-list, then overrides home, PATH and the cache folders, so
    // uv, its Python builds and the model cache stay inside the engine folder. Profile variables
    // are applied last and win.
    auto variables = platform::process::ChildEnvironment::standard();
    variables["HOME"] = QDir::homePath().toStdString();
    variables["PATH"] = platform::process::ChildEnvironment::fixedPath;
    variables["UV_CACHE_DIR"] = QDir(installDirectory_).filePath(QStringLiteral("uv-cache")).toStdString();
    variables["UV_PYTHON_INSTALL_DIR"] = QDir(installDirectory_).filePath(QStringLiteral("python")).toStdString();
    variables["HF_HOME"] = modelCacheDirectory().toStdString();
    variables["PYTORCH_ENABLE_MPS_FALLBACK"] = "1";
    for (const auto &[name, value] : profile_.extraVariables) variables[name] = value;
    return variables;
}

QString SpeechEngineService::logTail(const QString &logPath) {
    const QString tail = ProcessLogTail::lastLines(pathOf(logPath), failureLogLines);
    return tail.isEmpty() ? QStringLiteral("unknown error") : tail;
}

void SpeechEngineService::writeAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // previous file intact. Any of the three failures throws with Qt's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error(("The file " + path + " could not be written: " + file.errorString()).toStdString());
    }
}

void SpeechEngineService::writeScript() const {
    // The install folder is created first because QSaveFile does not create parent folders.
    QDir().mkpath(installDirectory_);
    writeAtomically(helperPath(), script().toUtf8());
}

void SpeechEngineService::runProcess(const QString &executable, const QStringList &arguments, const FailureMaker &failure,
                                     std::stop_token stop) {
    const fs::path log = pathOf(logPath());
    {
        // Each run starts with an empty log, so a failure reports only its own output.
        std::ofstream empty(log, std::ios::binary | std::ios::trunc);
        if (!empty) throw std::runtime_error("The log file " + log.string() + " could not be created.");
    }
    NeuralProcessRunner::Launch launch;
    launch.executable = pathOf(executable);
    for (const auto &argument : arguments) launch.arguments.push_back(argument.toStdString());
    launch.environment = childEnvironment();
    launch.standardOutput = log;
    launch.standardError = log;
    auto runner = std::make_shared<NeuralProcessRunner>(std::move(launch));
    // The runner is published before the run, so cancel can reach a child that is starting or
    // running.
    setActiveRunner(runner);

    // A stop that came before the launch means the child never starts.
    const int status = runner->runWithCancellation(stop);
    // This is checked after the run, so a child ended by cancel counts as a cancellation rather
    // than as a failure built from its non-zero status.
    ventrix::throwIfCancelled(stop);
    if (status == 0) return;
    // Any non-zero status becomes the caller's error, built from at most failureLogLines lines of
    // this run's log.
    std::rethrow_exception(failure(logTail(logPath())));
}

// Installation.

void SpeechEngineService::install(std::stop_token stop) {
    // An unsupported processor only records an error, and only when no installation is running;
    // either way the method returns without throwing.
    if (!environment_.isSupportedProcessor()) {
        if (!installationRunning_) {
            const QString text = unsupportedProcessorText();
            onGui([text](SpeechEngineService &service) { service.setLastError(text); });
        }
        return;
    }
    // One installation at a time: a second one would share the folder, the log and the runner.
    bool idle = false;
    // compare_exchange_strong sets the flag only if it was false, so a second caller returns at
    // once. Every path past here resets the flag at the end, because all exceptions from
    // runInstallation are caught.
    if (!installationRunning_.compare_exchange_strong(idle, true)) return;

    const StopLink link(stop, cancelToken());
    const QString start = profile_.startStage;
    onGui([start](SpeechEngineService &service) {
        service.setIsInstalling(true);
        service.setProgress(0);
        service.setStage(start);
        service.setLastError({});
    });
    try {
        runInstallation(link.token());
    } catch (...) {
        const auto failure = std::current_exception();
        // A cancellation error, or any failure after a stop request, counts as cancelled, so a
        // cancel never shows as an installation failure.
        if (ventrix::isCancellation(failure) || link.token().stop_requested()) {
            onGui([](SpeechEngineService &service) { service.setStage(QStringLiteral("Installation cancelled")); });
        } else {
            const QString error = errorText(failure);
            onGui([error](SpeechEngineService &service) {
                service.setLastError(error);
                service.setStage(QStringLiteral("Installation failed"));
            });
        }
    }
    // The runner is cleared after every outcome, before the flag drops, so a later install starts
    // with no stale runner.
    setActiveRunner(nullptr);
    onGui([](SpeechEngineService &service) { service.setIsInstalling(false); });
    installationRunning_ = false;
}

void SpeechEngineService::runInstallation(std::stop_token stop) {
    ventrix::throwIfCancelled(stop);
    fs::create_directories(pathOf(binDirectory()));
    fs::create_directories(pathOf(modelCacheDirectory()));
    // Until the model step writes it again, a re-installation does not count as installed.
    fs::remove(pathOf(readyMarkerPath()));
    writeScript();

    const QString uv = QDir(binDirectory()).filePath(QStringLiteral("uv"));
    // uv is downloaded only when it is missing, so a re-installation reuses it and goes straight
    // to the environment step.
    if (!hasUV()) {
        report(QStringLiteral("Downloading local installation engine\u2026"), 0.08);
        downloadUV(stop);
    }

    ventrix::throwIfCancelled(stop);
    report(profile_.environmentStage, profile_.environmentProgress);
    // The environment is built with a uv-managed Python 3.11 only, never the system's, in
    // environmentDirectory().
    runProcess(uv,
               {QStringLiteral("venv"), QStringLiteral("--python"), QStringLiteral("3.11"), QStringLiteral("--python-preference"),
                QStringLiteral("only-managed"), environmentDirectory()},
               [this](const QString &tail) { return installFailure(InstallStep::environment, tail); }, stop);

    ventrix::throwIfCancelled(stop);
    if (!profile_.packageStage.isEmpty()) report(profile_.packageStage, profile_.packageProgress);
    // The requirement is installed into that environment's interpreter; --upgrade lets a
    // re-installation bring an existing environment up to the requirement.
    runProcess(uv,
               {QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--upgrade"), QStringLiteral("--python"),
                pythonPath(), packageRequirement()},
               [this](const QString &tail) { return installFailure(InstallStep::package, tail); }, stop);

    ventrix::throwIfCancelled(stop);
    report(profile_.modelStage, 0.62);
    // The script's prepare run is given the marker path. The isInstalled check afterwards turns a
    // run that exited with 0 but left marker, interpreter or script missing into the engine's
    // not-installed error.
    runProcess(pythonPath(), {helperPath(), QStringLiteral("--prepare"), readyMarkerPath()},
               [this](const QString &tail) { return installFailure(InstallStep::model, tail); }, stop);

    if (!isInstalled()) std::rethrow_exception(notInstalledError());
    report(profile_.readyStage, 1.0);
}

// Synthesis.

void SpeechEngineService::generate(const std::function<void(const SpeechWorkFolder &, std::stop_token)> &work,
                                   std::stop_token stop) {
    // As in install, the caller's stop and cancel's stop together make the token that work
    // receives.
    const StopLink link(stop, cancelToken());
    const QString start = profile_.generationStartStage;
    onGui([start](SpeechEngineService &service) {
        service.setIsGenerating(true);
        service.setProgress(0.03);
        service.setStage(start);
        service.setLastError({});
    });
    std::exception_ptr failure;
    try {
        // The folder exists only inside the try, so it is gone before the fields are updated,
        // whether work returned or threw.
        const SpeechWorkFolder folder(environment_.temporaryFolder, profile_.workFolderPrefix);
        work(folder, link.token());
    } catch (...) {
        failure = std::current_exception();
    }
    // Both pointers are cleared before the outcome is posted, so cancel no longer reaches finished
    // work.
    setActiveRunner(nullptr);
    setActiveExporter(nullptr);
    const QString error = failure ? errorText(failure) : QString();
    onGui([failure, error](SpeechEngineService &service) {
        if (failure) {
            service.setLastError(error);
        } else {
            service.setProgress(1.0);
            service.setStage(QStringLiteral("Audio export complete"));
        }
        service.setIsGenerating(false);
    });
    // Unlike install, generate rethrows after recording the error, so the caller of an export
    // still sees the failure.
    if (failure) std::rethrow_exception(failure);
}

void SpeechEngineService::speakManifest(const fs::path &manifest, const std::vector<fs::path> &outputs,
                                        const QString &destination, const FailureMaker &runFailure,
                                        const std::exception_ptr &missingOutput, std::stop_token stop) {
    // Progress goes 0.03 at the start, 0.1 while the script speaks, 0.9 while combining, and 1.0
    // when generate finishes.
    report(profile_.generationRunStage, 0.1);
    runProcess(pythonPath(), {helperPath(), QStringLiteral("--manifest"), QString::fromStdString(manifest.string())},
               runFailure, stop);
    ventrix::throwIfCancelled(stop);
    for (const auto &output : outputs) {
        // Every chunk output must exist even when the script exited with 0, and one missing file
        // fails the whole export.
        if (!fs::exists(output)) std::rethrow_exception(missingOutput);
    }
    report(QStringLiteral("Combining and exporting M4A\u2026"), 0.9);
    const auto composition = AudioExportService::combineAudioFiles(outputs, pauseTimescale, stop);
    ventrix::throwIfCancelled(stop);
    // The exporter comes back through the callback and is published, so cancel can abort the M4A
    // export.
    AudioExportService::exportM4A(composition, pathOf(destination), stop,
                                  [this](std::shared_ptr<platform::media::AssetExporter> exporter) {
                                      setActiveExporter(std::move(exporter));
                                  });
}

} // namespace quillon
