/*
 * Turns the application model and its speaker, language-model and speech services into the rows,
 * labels and actions of the General settings tab. Getters read the current values from those
 * objects on every call, and setters pass changes straight to them. The constructor funnels every
 * relevant change signal into the one changed() signal, so a view that listens to it rereads all
 * getters. Permission rows refresh separately through permissionsRefreshed(), on request and
 * whenever the application becomes active.
 */
#include "QuillonDesk/Settings/GeneralSettingsModel.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/SpeechService.h"
#include "QuillonDesk/Settings/SpeakerModelDownload.h"
#include "QuillonDesk/Views/WelcomeView.h"

#include <QGuiApplication>

namespace quillon {

// An empty reader falls back to the system reader, so availability_ is always callable by
// aiEngineStatus().
GeneralSettingsModel::GeneralSettingsModel(AppModel &model, LocalAIAvailabilityReader availability, QObject *parent)
    : QObject(parent), model_(model),
      availability_(availability ? std::move(availability) : AIEngineStatus::systemReader()) {
    // One lambda serves every source: the view learns only that something changed and rereads
    // everything, so a newly shown preference needs its own signal connected here too.
    const auto refresh = [this] { emit changed(); };
    connect(&model_, &AppModel::transcriptionEngineChanged, this, refresh);
    connect(&model_, &AppModel::selectedLanguageCodeChanged, this, refresh);
    connect(&model_, &AppModel::preferAutomaticLanguageChanged, this, refresh);
    connect(&model_, &AppModel::exportFormatChanged, this, refresh);
    connect(&model_, &AppModel::aiTextEngineChanged, this, refresh);
    SpeakerDiarizationService &speakers = model_.speakerService();
    connect(&speakers, &SpeakerDiarizationService::isEnabledChanged, this, refresh);
    connect(&speakers, &SpeakerDiarizationService::expectedSpeakerCountChanged, this, refresh);
    connect(&speakers, &SpeakerDiarizationService::modelPathChanged, this, refresh);
    LocalLanguageModelService &language = model_.localLanguageModelService();
    connect(&language, &LocalLanguageModelService::selectedModelIDChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::installedModelsChanged, this, refresh);
    // Permissions are changed outside the application: coming back to it reads them again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only activation triggers a reread; becoming inactive or hidden does nothing.
        if (state == Qt::ApplicationActive)
            refreshPermissions();
    });
}

// ---- Speech recognition ----

QString GeneralSettingsModel::engineTitle(TranscriptionEngine engine) {
    // Only apple gets its own title; whisper, and any value outside the switch, shows its raw
    // value.
    switch (engine) {
    case TranscriptionEngine::apple: return QStringLiteral("System Speech");
    case TranscriptionEngine::whisper: return rawValue(engine);
    }
    return rawValue(engine);
}

QList<GeneralSettingsModel::LanguageRow> GeneralSettingsModel::languageRows() const {
    // Ordered by each language's own name, although every row reads in English.
    QStringList locales = model_.services().supportedLocales;
    AppModel::sortLocalesByDisplayName(locales);
    QList<LanguageRow> rows;
    rows.reserve(locales.size());
    for (const QString &locale : locales)
        rows.append({locale, LocaleText::englishLanguageName(locale)});
    return rows;
}

// The wording follows the chosen engine only, not the selected language.
QString GeneralSettingsModel::processingText() const {
    return model_.transcriptionEngine() == TranscriptionEngine::whisper
               ? QStringLiteral("Always local on this computer")
               : QStringLiteral("Local when the language is supported");
}

bool GeneralSettingsModel::showsAutomaticLanguage() const {
    // Automatic language is offered only with Whisper, whose decoding options detect the language
    // when none is given.
    return model_.transcriptionEngine() == TranscriptionEngine::whisper;
}

// ---- Recording permissions ----

TintedLabel GeneralSettingsModel::microphoneStatus() const {
    // Read from the speech service on each call and never cached; the view calls it again after
    // permissionsRefreshed().
    return PermissionStatus::label(PermissionStatus::of(model_.speechService().microphoneAuthorizationStatus()));
}

TintedLabel GeneralSettingsModel::speechStatus() const {
    return PermissionStatus::label(PermissionStatus::of(model_.speechService().speechAuthorizationStatus()));
}

void GeneralSettingsModel::requestAccess() {
    // The microphone is asked first, so someone who decided neither sees one question at a time.
    // Linux answers both at once; a provider that asks does so on this thread, where dialogs live.
    model_.speechService().requestMicrophoneAccess();
    model_.speechService().requestSpeechAuthorization();
    // Emitting only after both calls return lets the rows reread both states once, with both
    // answers in.
    refreshPermissions();
}

void GeneralSettingsModel::refreshPermissions() { emit permissionsRefreshed(); }

// ---- Speakers ----

bool GeneralSettingsModel::isSpeakerModelInstalled() const { return !WelcomeView::isSpeakerModelMissing(model_); }

bool GeneralSettingsModel::isSpeakerDetectionEnabled() const { return model_.speakerService().isEnabled(); }

// Three outcomes: off always succeeds; on succeeds only with the model on disk; otherwise
// detection stays off and the download question opens.
void GeneralSettingsModel::setSpeakerDetection(bool enabled) {
    if (!enabled) {
        model_.speakerService().setIsEnabled(false);
    } else if (isSpeakerModelInstalled()) {
        model_.speakerService().setIsEnabled(true);
    } else {
        setConfirmationPresented(true);
    }
    // The toggle shows the service's value, which a refused switch leaves off.
    emit changed();
}

void GeneralSettingsModel::answerSpeakerDownloadConfirmation(bool download) {
    // The question closes before the download starts, for either answer; declining leaves
    // detection off, as setSpeakerDetection left it.
    setConfirmationPresented(false);
    if (download)
        model_.downloadSpeakerModel();
}

QList<std::pair<int, QString>> GeneralSettingsModel::speakerCountRows() {
    // 0 stands for automatic because speakerCount() maps an unset expected count to 0 and
    // setSpeakerCount() maps 0 back to unset.
    QList<std::pair<int, QString>> rows{{0, QStringLiteral("Automatic")}};
    for (int count = 1; count <= 10; ++count)
        rows.append({count, QString::number(count)});
    return rows;
}

int GeneralSettingsModel::speakerCount() const { return model_.speakerService().expectedSpeakerCount().value_or(0); }

void GeneralSettingsModel::setSpeakerCount(int count) {
    // Any count of 0 or below clears the expectation: 3 stores 3, while 0 or -1 stores none, which
    // reads back as 0.
    model_.speakerService().setExpectedSpeakerCount(count > 0 ? std::optional<int>(count) : std::nullopt);
}

TintedLabel GeneralSettingsModel::speakerModelLabel() const {
    // The label follows only the model's presence, via WelcomeView's check, never whether
    // detection is switched on.
    if (isSpeakerModelInstalled())
        return {QStringLiteral("Voxtrel · Pyannote"), QStringLiteral("checkmark.circle.fill"), Tint::green};
    return {QStringLiteral("Download required · approximately ") + SpeakerModelDownload::size(),
            QStringLiteral("exclamationmark.triangle"), Tint::orange};
}

void GeneralSettingsModel::setConfirmationPresented(bool presented) {
    // The equality guard keeps the signal quiet when nothing changes, as when
    // answerSpeakerDownloadConfirmation closes a question that is already closed.
    if (presented == confirmationPresented_)
        return;
    confirmationPresented_ = presented;
    emit speakerDownloadConfirmationChanged(presented);
}

// ---- AI summaries and proofreading ----

QList<std::pair<AITextEngine, TintedLabel>> GeneralSettingsModel::aiEngineRows() {
    // Fixed order and symbols; availability is not part of these rows but shown by
    // aiStatusLabel().
    return {{AITextEngine::apple,
             {AIEngineStatus::engineTitle(AITextEngine::apple), QStringLiteral("apple.intelligence"), Tint::primary}},
            {AITextEngine::downloaded,
             {AIEngineStatus::engineTitle(AITextEngine::downloaded), QStringLiteral("cpu"), Tint::primary}}};
}

bool GeneralSettingsModel::showsLocalModelPicker() const { return model_.aiTextEngine() == AITextEngine::downloaded; }

QList<GeneralSettingsModel::LocalModelRow> GeneralSettingsModel::localModelRows() const {
    const LocalLanguageModelService &service = model_.localLanguageModelService();
    QList<LocalModelRow> rows;
    // Every catalogue entry gets a row in catalogue order; installation only changes its title,
    // which gains " · not downloaded" when absent.
    for (const LocalLanguageModelDescriptor &entry : LocalLanguageModelDescriptor::catalog())
        rows.append({entry.id, service.isInstalled(entry) ? entry.title
                                                          : entry.title + QStringLiteral(" · not downloaded")});
    return rows;
}

// Computed afresh on each call; aiStatusLabel() and aiDetailText() each compute it once.
AIEngineStatus GeneralSettingsModel::aiEngineStatus() const { return AIEngineStatus::of(model_, availability_); }

TintedLabel GeneralSettingsModel::aiStatusLabel() const {
    if (aiEngineStatus().isAvailable)
        return {QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), Tint::green};
    return {QStringLiteral("Unavailable"), QStringLiteral("exclamationmark.triangle"), Tint::orange};
}

QString GeneralSettingsModel::aiDetailText() const { return aiEngineStatus().description; }

// ---- Format ----

QList<std::pair<ExportFormat, QString>> GeneralSettingsModel::formatRows() {
    QList<std::pair<ExportFormat, QString>> rows;
    // One row per entry of allExportFormats, in its order, titled with the format's raw value.
    for (ExportFormat format : allExportFormats)
        rows.append({format, rawValue(format)});
    return rows;
}

} // namespace quillon
