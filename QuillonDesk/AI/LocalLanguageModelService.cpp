/*
 * Manages the downloaded language models and the llama runtime on disk. It keeps the selected
 * catalogue model in QSettings, tells whether a model file and an executable llama-cli are
 * present, deletes a model folder, and cancels downloads and generations. All paths derive from
 * the configured data root, and every file search resolves links and keeps only regular files
 * inside the searched folder. The selection and stop tokens are touched under mutex_. Observable
 * properties change through assignObservable with their signals, and a timer polls download
 * progress for polledModel_.
 */
#include "QuillonDesk/AI/LocalLanguageModelService.h"

#include "QuillonDesk/AI/MainThreadDispatch.h"
#include "VentrixCore/Hub/RepositoryPath.h"
#include "platform/archive/StagedInstallation.h"

#include <QSettings>
#include <QTimer>

#include <unistd.h>

namespace quillon {

namespace fs = std::filesystem;

namespace {

// Settings keys for the chosen model ID and the runtime release; the constructor reads both.
const QString selectionKey = QStringLiteral("localAI.selectedModel");
const QString runtimeReleaseKey = QStringLiteral("localAI.runtimeRelease");

// The fixed ID is used only when no catalogue entry is recommended; with the current catalogue,
// the first entry's ID is returned.
QString defaultModelID() {
    for (const auto &entry : LocalLanguageModelDescriptor::catalog()) {
        if (entry.isRecommended) return entry.id;
    }
    return QStringLiteral("gemma-3-1b-it-q4");
}

bool inCatalog(const QString &id) {
    const auto &catalog = LocalLanguageModelDescriptor::catalog();
    return std::any_of(catalog.begin(), catalog.end(), [&](const auto &entry) { return entry.id == id; });
}

/// Hidden names (a leading dot) are skipped, and so is everything below a hidden folder.
bool skipHidden(fs::recursive_directory_iterator &entry) {
    // disable_recursion_pending keeps the iterator out of a hidden folder, so a file such as
    // .cache/x.gguf is never found. The caller skips the hidden entry itself.
    if (entry->path().filename().string().starts_with('.')) {
        entry.disable_recursion_pending();
        return true;
    }
    return false;
}

/// `path` with every link resolved, when that ends at a regular file inside `folder` (which is
/// itself resolved); nothing otherwise. Components are compared whole.
std::optional<fs::path> regularFileInside(const fs::path &folder, const fs::path &path) {
    std::error_code error;
    // canonical fails on a broken link or a missing file, which counts as not found. The error
    // check after is_regular_file catches a failed status query.
    const auto resolved = fs::canonical(path, error);
    if (error || !fs::is_regular_file(resolved, error) || error) return std::nullopt;
    // The check uses the resolved path, so a link placed inside the folder that points outside it
    // is rejected.
    if (!ventrix::RepositoryPath::isInside(folder, resolved) || resolved == folder) return std::nullopt;
    return resolved;
}

} // namespace

bool LocalLanguageModelService::isFolderName(const QString &id) {
    // Rejects any ID that could leave the models folder when used as a path component: empty, "."
    // and "..", one with a slash, or one with an embedded NUL.
    return !id.isEmpty() && id != QStringLiteral(".") && id != QStringLiteral("..") && !id.contains(QLatin1Char('/')) &&
           !id.contains(QChar(0));
}

LocalLanguageModelService::LocalLanguageModelService(Configuration configuration, QObject *parent)
    : QObject(parent), configuration_(std::move(configuration)),
      installDirectory_(configuration_.dataRoot / "LocalLanguageModels"),
      runtimeDirectory_(installDirectory_ / "llama-runtime"), modelsDirectory_(installDirectory_ / "models"),
      pollTimer_(new QTimer(this)) {
    pollTimer_->setInterval(350);
    // A tick does nothing while polledModel_ is empty.
    connect(pollTimer_, &QTimer::timeout, this, [this] {
        if (polledModel_) pollDownloadProgress(*polledModel_);
    });

    // A stored ID that is not in the catalogue is replaced by the default and written back.
    // selectedModelID_ is set to the stored value first, so the replacement counts as a change and
    // emits the signal.
    const QString stored = settings().value(selectionKey, defaultModelID()).toString();
    selectedModelID_ = stored;
    if (!inCatalog(stored)) setSelectedModelID(defaultModelID());
    // A blank or whitespace-only stored release falls back to defaultRuntimeRelease.
    runtimeRelease_ = settings().value(runtimeReleaseKey).toString().trimmed();
    if (runtimeRelease_.isEmpty()) runtimeRelease_ = QString::fromLatin1(defaultRuntimeRelease);
}

QSettings &LocalLanguageModelService::settings() {
    // An injected QSettings takes precedence. Otherwise one default QSettings is created on first
    // use and kept for the service's lifetime.
    if (configuration_.settings) return *configuration_.settings;
    if (!ownedSettings_) ownedSettings_ = std::make_unique<QSettings>();
    return *ownedSettings_;
}

LocalLanguageModelService::~LocalLanguageModelService() {
    // The download thread posts to this object; stop it and wait before the object goes away.
    if (downloadThread_.joinable()) {
        downloadThread_.request_stop();
        downloadThread_.join();
    }
}

QString LocalLanguageModelService::selectedModelID() const {
    std::lock_guard lock(mutex_);
    return selectedModelID_;
}

void LocalLanguageModelService::setSelectedModelID(const QString &id) {
    // The ID is stored and written to settings even when unchanged, but the signal is emitted only
    // on a change, and only after the lock is released.
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = selectedModelID_ != id;
        selectedModelID_ = id;
    }
    settings().setValue(selectionKey, id);
    if (changed) emit selectedModelIDChanged();
}

LocalLanguageModelDescriptor LocalLanguageModelService::selectedModel() const {
    const QString id = selectedModelID();
    const auto &catalog = LocalLanguageModelDescriptor::catalog();
    for (const auto &entry : catalog) {
        if (entry.id == id) return entry;
    }
    // An ID missing from the catalogue falls back to the recommended entry, then to the first; the
    // catalogue has two entries, so front() is valid.
    for (const auto &entry : catalog) {
        if (entry.isRecommended) return entry;
    }
    return catalog.front();
}

QString LocalLanguageModelService::statusText() const {
    const auto model = selectedModel();
    // isInstalled also requires llama-cli, so a model file without the runtime is still reported
    // as needing a download.
    if (isInstalled(model))
        return model.title + QStringLiteral(" is ready. All text is processed locally on your computer.");
    return model.title + QStringLiteral(" must be downloaded in Settings > Models.");
}

fs::path LocalLanguageModelService::modelDirectory(const LocalLanguageModelDescriptor &model) const {
    return modelsDirectory_ / model.id.toStdString();
}

fs::path LocalLanguageModelService::modelReadyMarkerURL(const LocalLanguageModelDescriptor &model) const {
    return modelDirectory(model) / "model.ready";
}

bool LocalLanguageModelService::isInstalled(const LocalLanguageModelDescriptor &model) const {
    // Checked before the path is built, so an ID such as "../x" cannot point the search outside
    // the models folder.
    if (!isFolderName(model.id)) return false;
    return findModelFile(modelDirectory(model), model.filename).has_value() && findLlamaCLI().has_value();
}

// Returns the file named filename if the walk reaches it, otherwise the largest .gguf file seen.
// For example, with a.gguf at 2 GB and b.gguf at 1 GB and neither matching, a.gguf is returned. A
// folder with no .gguf files yields nothing.
std::optional<fs::path> LocalLanguageModelService::findModelFile(const fs::path &folder, const QString &filename) {
    std::error_code error;
    const auto root = fs::canonical(folder, error);
    if (error) return std::nullopt;
    const std::string wanted = filename.toStdString();
    std::optional<fs::path> largest;
    std::uintmax_t largestSize = 0;
    fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error);
    // increment(error) does not throw; the first error ends the walk and returns whatever was
    // found so far.
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (skipHidden(entry)) continue;
        const auto &path = entry->path();
        // The extension comparison ignores case, so ".GGUF" also matches.
        if (QString::fromStdString(path.extension().string()).toLower() != QStringLiteral(".gguf")) continue;
        const auto resolved = regularFileInside(root, path);
        if (!resolved) continue;
        // The name is compared as it appears in the folder, not as the link target's name, and the
        // resolved target is returned.
        if (path.filename() == wanted) return resolved;
        std::error_code sizeError;
        auto size = fs::file_size(*resolved, sizeError);
        if (sizeError) size = 0;
        // !largest admits the first file even when its size is 0 or unreadable. On a tie, the
        // earlier file is kept.
        if (!largest || size > largestSize) {
            largest = resolved;
            largestSize = size;
        }
    }
    return largest;
}

std::optional<fs::path> LocalLanguageModelService::findLlamaCLI() const {
    // A runtime that an interrupted installation left behind is not one.
    if (!platform::archive::StagedInstallation::isComplete(runtimeDirectory_)) return std::nullopt;
    return findLlamaCLIIn(runtimeDirectory_);
}

std::optional<fs::path> LocalLanguageModelService::findLlamaCLIIn(const fs::path &runtime) {
    std::error_code error;
    const auto root = fs::canonical(runtime, error);
    if (error) return std::nullopt;
    fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (skipHidden(entry)) continue;
        if (entry->path().filename() != "llama-cli") continue;
        // The program that runs is the file itself, never what a link of its name points to.
        std::error_code statusError;
        if (!entry->is_regular_file(statusError) || entry->is_symlink(statusError)) continue;
        const auto resolved = regularFileInside(root, entry->path());
        // The file must also be executable by this process; otherwise the search goes on.
        if (resolved && ::access(resolved->c_str(), X_OK) == 0) return resolved;
    }
    return std::nullopt;
}

void LocalLanguageModelService::deleteModel(const LocalLanguageModelDescriptor &model) {
    // A running download of this model is cancelled first, even when the ID is then rejected.
    if (downloadingModelID_ == model.id) cancelDownload();
    if (!isFolderName(model.id)) return;
    const auto folder = modelDirectory(model);
    std::error_code error;
    // symlink_status also detects a dangling link in the folder's place. When nothing is there,
    // removal is skipped but the model's download error is still cleared.
    if (fs::exists(fs::symlink_status(folder, error))) {
        // Only a real folder directly inside the models folder is removed, never what a link
        // in its place points to.
        const auto resolvedModels = fs::canonical(modelsDirectory_, error);
        const auto resolvedFolder = fs::canonical(folder, error);
        // Both canonical calls share one error, so a failure in either one aborts. Returning here
        // also leaves the download error in place.
        if (error || resolvedFolder.parent_path() != resolvedModels || resolvedFolder.filename() != folder.filename()) {
            return;
        }
        // No error_code is passed, so a failed removal throws.
        fs::remove_all(resolvedFolder);
        emit installedModelsChanged();
    }
    // The map is copied, changed and passed back whole, so setDownloadErrors receives a new value
    // along with its change signal.
    auto errors = downloadErrors_;
    errors.remove(model.id);
    setDownloadErrors(std::move(errors));
}

void LocalLanguageModelService::cancel() {
    cancelDownload();
    cancelGeneration();
}

void LocalLanguageModelService::cancelDownload() {
    {
        std::lock_guard lock(mutex_);
        // Stopping is only requested and the download ends by itself. The downloading ID is
        // cleared right away, outside the lock.
        if (downloadStop_) downloadStop_->request_stop();
    }
    setDownloadingModelID(std::nullopt);
}

void LocalLanguageModelService::cancelGeneration() {
    {
        std::lock_guard lock(mutex_);
        // Every running generation is asked to stop, not just the latest one.
        for (auto &[key, stop] : generationStops_)
            stop.request_stop();
    }
    setIsGenerating(false);
}

void LocalLanguageModelService::requireSupportedProcessor() const {
    // An empty runtime platform means the processor is unsupported; hostRuntimePlatform returns
    // empty on processors other than x86-64 and 64-bit ARM.
    if (configuration_.runtimePlatform.isEmpty()) throw LocalLanguageModelError::requiresAppleSilicon();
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

QString LocalLanguageModelService::runtimePlatformDescription(const QString &platform) {
    if (platform == QStringLiteral("ubuntu-arm64")) return QStringLiteral("Linux on 64-bit ARM");
    // Any other value, including an empty one, is described as x86-64.
    return QStringLiteral("Linux on x86-64");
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

} // namespace quillon
