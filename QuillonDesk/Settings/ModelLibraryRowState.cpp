/*
 * Builds the display state of each model-library row from the live services. One factory per kind
 * reads its service (download progress, installed files, selection, errors) and fills a fresh
 * ModelLibraryRowState; engineRow holds the row shape that Kokoro and the neural engine share.
 * Every factory picks the phase in the same order: a running download or installation first, then
 * installed, then not installed. Percent text for the busy rows comes from percentage. The Whisper
 * rows check the disk through existsOnDisk, so each call reflects the files at that moment.
 */
#include "QuillonDesk/Settings/ModelLibraryRowState.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Settings/SpeakerModelDownload.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Views/WelcomeView.h"

#include <QFileInfo>

#include <cmath>

namespace quillon {
namespace {

// False for an absent path and for an empty one, without touching the disk. Otherwise it asks the
// file system on every call, so a model file removed outside the app reads as missing at the next
// rebuild.
bool existsOnDisk(const std::optional<QString> &path) { return path && !path->isEmpty() && QFileInfo::exists(*path); }

// Turns a service's empty error text into no error line, so the row hides the line rather than
// showing it blank.
std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

/// The two neural engines share one row shape.
ModelLibraryRowState engineRow(const SpeechEngineService &service, ModelLibraryRowState row,
                               const QString &installedDescription, const QString &description) {
    // The row arrives by value with the caller's fixed fields already set, and only the
    // service-dependent fields are filled here. When the engine is installed, this also replaces
    // the caller's icon with a checkmark symbol tinted green.
    const bool installed = service.isInstalled();
    // Installing is tested first, so an engine that reports both installing and installed shows
    // the busy state with Cancel.
    row.phase = service.isInstalling() ? ModelLibraryRowState::Phase::busy
                : installed            ? ModelLibraryRowState::Phase::installed
                                       : ModelLibraryRowState::Phase::notInstalled;
    row.description = installed ? installedDescription : description;
    // The stage line is set only during an installation that has stage text; otherwise it stays
    // empty.
    if (service.isInstalling() && !service.stage().isEmpty())
        row.stageLine = service.stage();
    row.errorLine = nonEmpty(service.lastError());
    row.errorLineLimit = 3;
    row.progress = service.progress();
    row.percentText = ModelLibraryRowState::percentage(service.progress());
    row.showsCancel = true;
    row.statusText = QStringLiteral("Installed");
    row.iconSymbol = installed ? QStringLiteral("waveform.badge.checkmark") : row.iconSymbol;
    if (installed)
        row.iconTint = Tint::green;
    return row;
}

} // namespace

// For example, 0.5 becomes 50.0000001, is truncated to 50 and shows as "50 %". Infinity and NaN
// both show as "0 %".
QString ModelLibraryRowState::percentage(double progress) {
    // What a value that is no number shows is ours to choose: nothing done yet. The tiny nudge
    // keeps fractions such as 0.29, which binary floating point holds as 0.28999…, at 29 %.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100.0 + 1e-7) : 0.0;
    return QString::number(static_cast<long long>(percent)) + QStringLiteral(" %");
}

ModelLibraryRowState ModelLibraryRowState::languageModel(const AppModel &model,
                                                         const LocalLanguageModelDescriptor &descriptor) {
    const LocalLanguageModelService &service = model.localLanguageModelService();
    ModelLibraryRowState row;
    row.kind = Kind::languageModel;
    row.id = descriptor.id;
    // Comparing the optional downloading id with this id is true only when a download is running
    // and it is this model's. Every other language-model row then reads as not busy.
    const bool busy = service.downloadingModelID() == descriptor.id;
    const bool installed = service.isInstalled(descriptor);
    // Active needs both the downloaded-model text engine and this model being selected. A selected
    // model while another text engine is in use shows only as installed.
    const bool active =
        model.aiTextEngine() == AITextEngine::downloaded && service.selectedModelID() == descriptor.id;
    row.phase = busy ? Phase::busy : installed ? Phase::installed : Phase::notInstalled;
    row.iconSymbol = installed ? QStringLiteral("cpu.fill") : QStringLiteral("cpu");
    // The tint follows the same priority: active is purple, then installed is green, else blue.
    row.iconTint = active ? Tint::purple : installed ? Tint::green : Tint::blue;
    row.title = descriptor.title;
    if (descriptor.isRecommended)
        row.badge = Badge{QStringLiteral("COMPACT"), Tint::purple};
    row.description = descriptor.detail;
    row.secondDescription = descriptor.approximateSize + QStringLiteral(" · ") + descriptor.quantization +
                            QStringLiteral(" · ") + descriptor.licenseName;
    // The stage line belongs to the running download, also while its text is empty.
    if (busy)
        row.stageLine = service.stage();
    row.errorLine = nonEmpty(service.downloadErrors().value(descriptor.id));
    row.errorLineLimit = 4;
    // The service has one progress value for its single running download. It is copied into every
    // language-model row but belongs to the busy one.
    row.progress = service.progress();
    row.percentText = percentage(service.progress());
    row.progressBarWidth = 92;
    row.showsCancel = true;
    // An installed row shows a "Selected" label when active and a "Use" button otherwise.
    // statusText is set in both cases.
    row.status = active ? Status::selectedLabel : Status::useButton;
    row.statusText = QStringLiteral("Selected");
    row.deleteTitle = QStringLiteral("Delete ") + descriptor.title;
    // One language model downloads at a time.
    row.isDownloadEnabled = !service.downloadingModelID().has_value();
    return row;
}

ModelLibraryRowState ModelLibraryRowState::kokoro(const AppModel &model) {
    ModelLibraryRowState row;
    row.kind = Kind::kokoro;
    // Only the fixed identity fields are set here; engineRow adds everything that depends on the
    // Kokoro service.
    row.id = QStringLiteral("kokoro");
    row.title = QStringLiteral("Kokoro Swedish");
    row.badge = Badge{QStringLiteral("SWEDISH"), Tint::blue};
    row.iconSymbol = QStringLiteral("person.2.wave.2");
    row.iconTint = Tint::blue;
    row.deleteTitle = QStringLiteral("Delete Kokoro Swedish");
    return engineRow(model.kokoroSpeechService(), row, QStringLiteral("Installed · 10 preconfigured Swedish voices"),
                     QStringLiteral("Downloaded separately · approximately 0.5 GB plus local engine"));
}

ModelLibraryRowState ModelLibraryRowState::neural(const AppModel &model) {
    ModelLibraryRowState row;
    row.kind = Kind::neural;
    // Same shape as Kokoro, with its own id, an orange experimental badge and its own
    // descriptions.
    row.id = QStringLiteral("chatterbox");
    row.title = QStringLiteral("Chatterbox Multilingual V3");
    row.badge = Badge{QStringLiteral("EXPERIMENTAL"), Tint::orange};
    row.iconSymbol = QStringLiteral("waveform.and.person.filled");
    row.iconTint = Tint::orange;
    row.deleteTitle = QStringLiteral("Delete neural voice engine");
    return engineRow(model.neuralSpeechService(), row,
                     QStringLiteral("Installed · best for English · other languages experimental"),
                     QStringLiteral("Downloaded separately · several GB including the neural engine"));
}

ModelLibraryRowState ModelLibraryRowState::savedSample(const SavedVoiceSample &sample) {
    ModelLibraryRowState row;
    row.kind = Kind::savedSample;
    // The row id is the sample's UUID in its bare form, without braces.
    row.id = sample.id.toString(QUuid::WithoutBraces);
    // A saved sample exists once it is listed, so it is always installed and has no download,
    // progress or stage line.
    row.phase = Phase::installed;
    row.iconSymbol = QStringLiteral("person.wave.2.fill");
    row.iconTint = Tint::orange;
    row.title = sample.name;
    row.description = QStringLiteral("Saved voice sample for Chatterbox");
    row.deleteTitle = QStringLiteral("Delete voice sample");
    return row;
}

ModelLibraryRowState ModelLibraryRowState::speaker(const AppModel &model) {
    const SpeakerDiarizationService &service = model.speakerService();
    ModelLibraryRowState row;
    row.kind = Kind::speaker;
    row.id = QStringLiteral("speaker");
    // An engaged value, even 0, means a download is running; no value means none is.
    const std::optional<double> progress = service.downloadProgress();
    // Installed is the inverse of the welcome view's missing-model check, so both places agree on
    // when the model is present.
    const bool installed = !WelcomeView::isSpeakerModelMissing(model);
    row.phase = progress ? Phase::busy : installed ? Phase::installed : Phase::notInstalled;
    row.iconSymbol = installed ? QStringLiteral("person.2.circle.fill") : QStringLiteral("person.2.wave.2");
    row.iconTint = installed ? Tint::green : Tint::purple;
    row.title = QStringLiteral("Voxtrel · Pyannote");
    row.badge = Badge{QStringLiteral("SPEAKER DETECTION"), Tint::purple};
    row.description = QStringLiteral("Identifies who speaks when · multilingual · approximately ") +
                      SpeakerModelDownload::size() + QStringLiteral(" download");
    row.errorLine = service.lastError();
    row.errorLineLimit = 2;
    // Until the download reports its first progress the row shows that it has begun.
    if (progress && *progress > 0) {
        row.progress = *progress;
        row.percentText = percentage(*progress);
    }
    // The status stays plain text. It reads "Active" in green when speaker detection is enabled,
    // and "Installed" in the secondary colour otherwise.
    row.statusText = service.isEnabled() ? QStringLiteral("Active") : QStringLiteral("Installed");
    row.statusTint = service.isEnabled() ? Tint::green : Tint::secondary;
    row.deleteTitle = QStringLiteral("Delete speaker model");
    return row;
}

ModelLibraryRowState ModelLibraryRowState::whisper(const AppModel &model, const WhisperModelDescriptor &descriptor) {
    const WhisperService &service = model.whisperService();
    ModelLibraryRowState row;
    row.kind = Kind::whisper;
    row.id = descriptor.id;
    // Both maps are keyed by model id, and a key in the progress map marks that model's running
    // download.
    const WhisperService::ModelFractions progress = service.downloadProgress();
    const WhisperService::ModelPaths installedModels = service.installedModels();
    const bool busy = progress.contains(descriptor.id);
    // A model counts as installed only if its recorded path is non-empty and the file still
    // exists. A stale entry whose file was deleted therefore shows "Download" again.
    const bool installed = installedModels.contains(descriptor.id) && existsOnDisk(installedModels.value(descriptor.id));
    row.phase = busy ? Phase::busy : installed ? Phase::installed : Phase::notInstalled;
    row.iconSymbol = installed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("cpu");
    row.iconTint = installed ? Tint::green : Tint::blue;
    row.title = descriptor.title;
    if (descriptor.isRecommended)
        row.badge = Badge{QStringLiteral("RECOMMENDED"), Tint::blue};
    row.description = descriptor.detail + QStringLiteral(" · ") + descriptor.approximateSize;
    row.errorLine = nonEmpty(service.downloadErrors().value(descriptor.id));
    row.errorLineLimit = 2;
    row.progress = progress.value(descriptor.id);
    row.percentText = percentage(progress.value(descriptor.id));
    // The selected model shows plain "Selected" text, and every other installed model offers
    // "Use".
    row.status = service.selectedModelID() == descriptor.id ? Status::text : Status::useButton;
    row.statusText = QStringLiteral("Selected");
    row.deleteTitle = QStringLiteral("Delete model");
    return row;
}

} // namespace quillon
