/*
 * Runs a model download on a worker thread and reports each stage to the GUI thread through
 * onObjectThread. startDownload starts a thread that calls downloadModel; downloadModel claims the
 * single download slot under the mutex, links the caller's stop token to a stop source of its own
 * and hands over to runDownload. runDownload installs the runtime when llama-cli is missing, lets
 * llama-cli fetch the model while answering a tiny prompt, then writes the ready marker. Meanwhile
 * a GUI-thread timer calls pollDownloadProgress, which measures the file on disk against the
 * catalogue's size. The slot is released only after runDownload returns.
 */
#include "QuillonDesk/AI/LocalLanguageModelService.h"

#include "QuillonDesk/AI/MainThreadDispatch.h"
#include "VentrixCore/Core/Cancellation.h"

#include <QSaveFile>
#include <QTimer>

namespace quillon {

namespace fs = std::filesystem;

namespace {

/// The file-size text of the progress line: megabytes or gigabytes of 1,000,000 and
/// 1,000,000,000 bytes ("806.1 MB", "2.84 GB").
QString sizeText(qint64 bytes) {
    // Worked sizes: 2,840,000,000 bytes gives "2.84 GB"; 806,100,000 gives "806.1 MB"; 806,000,000
    // gives "806.0", chopped to "806 MB".
    if (bytes >= 1'000'000'000) return QString::number(bytes / 1e9, 'f', 2) + QStringLiteral(" GB");
    QString megabytes = QString::number(bytes / 1e6, 'f', 1);
    if (megabytes.endsWith(QStringLiteral(".0"))) megabytes.chop(2);
    return megabytes + QStringLiteral(" MB");
}

void writeReadyMarker(const fs::path &path) {
    QSaveFile marker(QString::fromStdString(path.string()));
    // QSaveFile writes to a temporary file and renames it only on commit, so the marker never
    // appears half written; any failure throws, and runDownload records it as this model's
    // download error.
    if (!marker.open(QIODevice::WriteOnly) || marker.write("Quillon local model ready\n") < 0 || !marker.commit()) {
        throw std::runtime_error("The ready marker " + path.string() +
                                 " could not be written: " + marker.errorString().toStdString());
    }
}

} // namespace

void LocalLanguageModelService::startDownload(const LocalLanguageModelDescriptor &model) {
    {
        std::lock_guard lock(mutex_);
        // This check does not reserve anything; downloadModel takes the slot under the lock, so a
        // start that races past this check returns at once there.
        if (downloadInFlight_) return;
    }
    // Assigning to a joinable jthread would request a stop before joining; an explicit join waits
    // for the finished run without signalling it.
    if (downloadThread_.joinable()) downloadThread_.join();
    // The descriptor is captured by value because the caller's reference may not outlive the
    // thread.
    downloadThread_ = std::jthread([this, model](std::stop_token stop) { downloadModel(model, stop); });
}

void LocalLanguageModelService::downloadModel(const LocalLanguageModelDescriptor &model, std::stop_token stop) {
    std::stop_source runStop;
    {
        // The slot stays taken until this run has ended completely, even when a cancel has
        // already cleared `downloadingModelID` on the GUI thread.
        std::lock_guard lock(mutex_);
        if (downloadInFlight_) return;
        downloadInFlight_ = true;
        // The stored copy shares runStop's stop state, so cancelDownload can stop exactly this
        // run.
        downloadStop_ = runStop;
    }
    {
        // A stop on the caller's token also stops this run, immediately if it was already
        // requested; the callback is deregistered when the block ends, before the slot is freed.
        std::stop_callback forwardStop(stop, [runStop]() mutable { runStop.request_stop(); });
        runDownload(model, runStop.get_token());
    }
    std::lock_guard lock(mutex_);
    downloadInFlight_ = false;
    downloadStop_.reset();
}

void LocalLanguageModelService::runDownload(const LocalLanguageModelDescriptor &model, std::stop_token stop) {
    const QString id = model.id;
    // Posts run on the GUI thread in the order they are made, so this reset always comes before
    // the later stage updates; the model's previous error is dropped for the retry.
    onObjectThread(this, [this, id] {
        setDownloadingModelID(id);
        setProgress(0.02);
        setStage(QStringLiteral("Preparing local AI…"));
        auto errors = downloadErrors_;
        errors.remove(id);
        setDownloadErrors(std::move(errors));
    });

    try {
        requireSupportedProcessor();
        // This rejects ids such as ".." or "a/b", which would point outside the model's own folder
        // below the models folder.
        if (!isFolderName(id)) {
            throw LocalLanguageModelError::modelDownloadFailed(QStringLiteral("the model name \"") + id +
                                                               QStringLiteral("\" is not the name of one folder"));
        }
        fs::create_directories(installDirectory_);
        fs::create_directories(modelsDirectory_);
        auto cli = findLlamaCLI();
        if (!cli) {
            const QString stage = QStringLiteral("Downloading llama.cpp for ") +
                                  runtimePlatformDescription(configuration_.runtimePlatform) + QStringLiteral("…");
            onObjectThread(this, [this, stage] {
                setStage(stage);
                setProgress(0.12);
            });
            // installRuntime throws on failure; a run that returns is still rechecked, because
            // only an installed llama-cli can be used.
            installRuntime(stop);
            cli = findLlamaCLI();
            if (!cli) {
                throw LocalLanguageModelError::runtimeDownloadFailed(
                    QStringLiteral("llama-cli is missing after installation"));
            }
        }
        const auto folder = modelDirectory(model);
        fs::create_directories(folder);

        const QString fetching = QStringLiteral("Downloading ") + model.title + QStringLiteral(" · ") +
                                 model.approximateSize + QStringLiteral("…");
        // The poll starts from 0 so the bar follows the model file's bytes; llama-cli then fetches
        // the file into `folder`, its LLAMA_CACHE, and answers a three-token prompt.
        onObjectThread(this, [this, fetching, model] {
            setStage(fetching);
            setProgress(0);
            startProgressPoll(model);
        });
        // clang-format off
        const QStringList arguments{
            QStringLiteral("--hf-repo"), model.repository,
            QStringLiteral("--hf-file"), model.filename,
            QStringLiteral("--no-mmproj"),
            QStringLiteral("--prompt"), QStringLiteral("Reply only with the word OK."),
            QStringLiteral("--n-predict"), QStringLiteral("3"),
            QStringLiteral("--ctx-size"), QStringLiteral("512"),
            QStringLiteral("--temp"), QStringLiteral("0"),
            QStringLiteral("--single-turn"),
            QStringLiteral("--simple-io"),
            QStringLiteral("--no-display-prompt"),
            QStringLiteral("--no-show-timings"),
            QStringLiteral("--log-disable"),
            QStringLiteral("--reasoning"), QStringLiteral("off"),
            QStringLiteral("--reasoning-budget"), QStringLiteral("0"),
            QStringLiteral("--color"), QStringLiteral("off"),
        };
        // clang-format on
        runProcess(*cli, arguments, folder, LocalLanguageModelError::Code::modelDownloadFailed, stop);

        // A zero exit alone is not enough: the model counts as downloaded only when a GGUF file
        // lies in its folder.
        if (!findModelFile(folder, model.filename)) {
            throw LocalLanguageModelError::modelDownloadFailed(
                QStringLiteral("no GGUF file was found after the download"));
        }
        writeReadyMarker(modelReadyMarkerURL(model));
        const QString ready = model.title + QStringLiteral(" is ready");
        onObjectThread(this, [this, id, ready] {
            stopProgressPoll();
            setSelectedModelID(id);
            // Set after the poll stops, because the poll caps progress at 0.99.
            setProgress(1.0);
            setStage(ready);
            emit installedModelsChanged();
        });
    } catch (const std::exception &error) {
        // Whatever a layer threw while it was being stopped, a stopped download was cancelled.
        const bool cancelled = dynamic_cast<const ventrix::CancellationError *>(&error) || stop.stop_requested();
        const QString description = QString::fromUtf8(error.what());
        onObjectThread(this, [this, id, cancelled, description] {
            stopProgressPoll();
            if (cancelled) {
                setStage(QStringLiteral("Download cancelled"));
            } else {
                auto errors = downloadErrors_;
                errors.insert(id, description);
                setDownloadErrors(std::move(errors));
                setStage(QStringLiteral("Download failed"));
            }
            // Sent on failure too, because the runtime or partial files may have changed on disk
            // before the error.
            emit installedModelsChanged();
        });
    }
    onObjectThread(this, [this, id] {
        // The id is cleared only if it still names this model, so any other value set in the
        // meantime is left alone.
        if (downloadingModelID_ == id) setDownloadingModelID(std::nullopt);
    });
}

void LocalLanguageModelService::startProgressPoll(const LocalLanguageModelDescriptor &model) {
    polledModel_ = model;
    // The first pass runs at once; the timer repeats it until stopProgressPoll.
    pollDownloadProgress(model);
    pollTimer_->start();
}

void LocalLanguageModelService::stopProgressPoll() {
    pollTimer_->stop();
    polledModel_.reset();
}

void LocalLanguageModelService::pollDownloadProgress(const LocalLanguageModelDescriptor &model) {
    // Nothing to show once this model's download is no longer displayed (cancelled or ended), or
    // when the catalogue gives no size.
    if (downloadingModelID_ != model.id) return;
    const qint64 total = model.downloadSizeBytes;
    if (total < 1) return;

    std::error_code error;
    fs::recursive_directory_iterator entry(modelDirectory(model), fs::directory_options::skip_permission_denied, error);
    if (error) return;
    const std::string wanted = model.filename.toStdString();
    qint64 bytes = 0;
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Hidden entries are skipped, and hidden folders are not entered.
        if (name.starts_with('.')) {
            entry.disable_recursion_pending();
            continue;
        }
        if (name != wanted && !name.ends_with(partialDownloadSuffix)) continue;
        std::error_code statusError;
        // Links are resolved; broken ones, and targets that are not regular files, are skipped.
        const auto resolved = fs::canonical(entry->path(), statusError);
        if (statusError || !fs::is_regular_file(resolved, statusError)) continue;
        const auto size = fs::file_size(resolved, statusError);
        // The largest single matching file counts, not the sum, so a finished file beside a
        // partial one is not counted twice.
        bytes = std::max<qint64>(bytes, statusError ? 0 : static_cast<qint64>(size));
    }
    if (bytes < 1) return;

    // Example: 403,000,000 of 806,000,000 bytes gives 0.5, so progress 0.5 and "50% · 403 MB of
    // 806 MB"; a file larger than the catalogue size shows 100% but progress 0.99.
    const double fraction = std::min(static_cast<double>(bytes) / static_cast<double>(total), 1.0);
    setProgress(std::min(fraction, 0.99));
    const int percent = std::min(static_cast<int>(fraction * 100), 100);
    setStage(QStringLiteral("Downloading ") + model.title + QStringLiteral(" · ") + QString::number(percent) +
             QStringLiteral("% · ") + sizeText(bytes) + QStringLiteral(" of ") + sizeText(total));
}

} // namespace quillon
