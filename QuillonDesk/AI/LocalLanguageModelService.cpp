#include "QuillonDesk/AI/LocalLanguageModelService.h"

#include "QuillonDesk/AI/MainThreadDispatch.h"

#include <QSettings>
#include <QTimer>

#include <stdexcept>

namespace quillon {

namespace {
const QString selectionKey = QStringLiteral("localAI.selectedModel");
[[noreturn]] void notBuiltYet() { throw std::logic_error("not built yet"); }
} // namespace

LocalLanguageModelService::LocalLanguageModelService(Configuration configuration, QObject *parent)
    : QObject(parent), configuration_(std::move(configuration)),
      installDirectory_(configuration_.dataRoot / "LocalLanguageModels"),
      runtimeDirectory_(installDirectory_ / "llama-runtime"), modelsDirectory_(installDirectory_ / "models") {}

LocalLanguageModelService::~LocalLanguageModelService() = default;

QString LocalLanguageModelService::selectedModelID() const {
    std::lock_guard lock(mutex_);
    return selectedModelID_;
}

void LocalLanguageModelService::setSelectedModelID(const QString &) { notBuiltYet(); }
LocalLanguageModelDescriptor LocalLanguageModelService::selectedModel() const { notBuiltYet(); }
QString LocalLanguageModelService::statusText() const { notBuiltYet(); }
std::filesystem::path LocalLanguageModelService::modelDirectory(const LocalLanguageModelDescriptor &model) const {
    return modelsDirectory_ / model.id.toStdString();
}
std::filesystem::path LocalLanguageModelService::modelReadyMarkerURL(const LocalLanguageModelDescriptor &model) const {
    return modelDirectory(model) / "model.ready";
}
bool LocalLanguageModelService::isInstalled(const LocalLanguageModelDescriptor &) const { notBuiltYet(); }
std::optional<std::filesystem::path> LocalLanguageModelService::findModelFile(const std::filesystem::path &,
                                                                              const QString &) {
    notBuiltYet();
}
std::optional<std::filesystem::path> LocalLanguageModelService::findLlamaCLI() const { notBuiltYet(); }
void LocalLanguageModelService::deleteModel(const LocalLanguageModelDescriptor &) { notBuiltYet(); }
void LocalLanguageModelService::cancel() { notBuiltYet(); }
void LocalLanguageModelService::cancelDownload() { notBuiltYet(); }
void LocalLanguageModelService::cancelGeneration() { notBuiltYet(); }
void LocalLanguageModelService::downloadModel(const LocalLanguageModelDescriptor &, std::stop_token) { notBuiltYet(); }
void LocalLanguageModelService::startDownload(const LocalLanguageModelDescriptor &) { notBuiltYet(); }
void LocalLanguageModelService::pollDownloadProgress(const LocalLanguageModelDescriptor &) { notBuiltYet(); }
void LocalLanguageModelService::installRuntime(std::stop_token) { notBuiltYet(); }
std::optional<QString> LocalLanguageModelService::selectRuntimeAsset(const QStringList &, const QString &) {
    notBuiltYet();
}
QString LocalLanguageModelService::generate(const QString &, int, std::stop_token) { notBuiltYet(); }
QString LocalLanguageModelService::cleanGeneratedText(const QString &, const std::optional<QString> &) {
    notBuiltYet();
}
QString LocalLanguageModelService::runProcess(const std::filesystem::path &, const QStringList &,
                                              const std::optional<std::filesystem::path> &,
                                              LocalLanguageModelError::Code, std::stop_token) {
    notBuiltYet();
}
QString LocalLanguageModelService::hostRuntimePlatform() {
#if defined(__x86_64__)
    return QStringLiteral("ubuntu-x64");
#elif defined(__aarch64__)
    return QStringLiteral("ubuntu-arm64");
#else
    return {};
#endif
}

void LocalLanguageModelService::setDownloadingModelID(std::optional<QString> id) {
    assignObservable(this, downloadingModelID_, std::move(id), &LocalLanguageModelService::downloadingModelIDChanged);
}
void LocalLanguageModelService::setProgress(double progress) {
    assignObservable(this, progress_, progress, &LocalLanguageModelService::progressChanged);
}
void LocalLanguageModelService::setStage(QString stage) {
    assignObservable(this, stage_, std::move(stage), &LocalLanguageModelService::stageChanged);
}
void LocalLanguageModelService::setDownloadErrors(QMap<QString, QString> errors) {
    assignObservable(this, downloadErrors_, std::move(errors), &LocalLanguageModelService::downloadErrorsChanged);
}
void LocalLanguageModelService::setIsGenerating(bool generating) {
    assignObservable(this, isGenerating_, generating, &LocalLanguageModelService::isGeneratingChanged);
}
void LocalLanguageModelService::setGenerationStage(QString stage) {
    assignObservable(this, generationStage_, std::move(stage), &LocalLanguageModelService::generationStageChanged);
}
void LocalLanguageModelService::setLastError(std::optional<QString> error) {
    assignObservable(this, lastError_, std::move(error), &LocalLanguageModelService::lastErrorChanged);
}
void LocalLanguageModelService::runDownload(const LocalLanguageModelDescriptor &, std::stop_token) { notBuiltYet(); }
void LocalLanguageModelService::startProgressPoll(const LocalLanguageModelDescriptor &) { notBuiltYet(); }
void LocalLanguageModelService::stopProgressPoll() { notBuiltYet(); }
QString LocalLanguageModelService::runtimeRelease() const { notBuiltYet(); }
void LocalLanguageModelService::requireRuntimePlatform() const { notBuiltYet(); }

} // namespace quillon
