/*
 * Computes the toolbar's whole ToolbarState in one pass from the AppModel, its Whisper service,
 * its locale list, the selected document and the local language model service, plus the system
 * model availability passed in. Nothing is cached: every call reads the services and the disk
 * afresh. The flags build on one another in order: busy first, then whether a document with
 * segments is selected, then AI readiness, and the enable flags combine them.
 */
#include "QuillonDesk/Views/ToolbarState.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Services/WhisperService.h"

#include <QFileInfo>

namespace quillon {
namespace {

/// The title of the catalogue's recommended model, shown when the selection is not offered.
QString recommendedWhisperTitle() {
    // Looked up by the default id in the catalogue; the literal below is used only when the
    // catalogue has no such entry.
    for (const WhisperModelDescriptor &model : WhisperService::modelCatalog())
        if (model.id == QLatin1String(WhisperService::defaultModelID))
            return model.title;
    return QStringLiteral("Large v3 Turbo");
}

} // namespace

QString ToolbarState::engineTitle(TranscriptionEngine engine) {
    // Only the apple engine is renamed; every other engine shows its raw value.
    return engine == TranscriptionEngine::apple ? QStringLiteral("System Speech") : rawValue(engine);
}

bool ToolbarState::isWhisperModelReady(const AppModel &model, const QString &id) {
    // Ready needs both an entry in the installed map and an existing path on disk, so a folder
    // deleted outside the app counts as not downloaded.
    const auto installed = model.whisperService().installedModels();
    const auto found = installed.constFind(id);
    return found != installed.constEnd() && QFileInfo::exists(*found);
}

ToolbarState ToolbarState::of(const AppModel &model, LocalAIAvailability systemModel) {
    ToolbarState state;
    // Busy (and Cancel offered) while any road runs or a live recording runs, also while the
    // status shows a failure or another road's words.
    state.isBusy = model.isWorkRunning();
    for (TranscriptionEngine engine : allTranscriptionEngines)
        state.engines.append({engine, engineTitle(engine),
                              engine == TranscriptionEngine::apple ? QStringLiteral("apple.logo")
                                                                   : QStringLiteral("cpu")});
    state.engine = model.transcriptionEngine();

    const WhisperService &whisper = model.whisperService();
    // The menu is shown only for the Whisper engine, but its fields are computed either way.
    state.isWhisperMenuShown = state.engine == TranscriptionEngine::whisper;
    const QString selectedID = whisper.selectedModelID();
    const bool selectedReady = isWhisperModelReady(model, selectedID);
    // The title starts as the recommended one and is replaced only when the selected id is among
    // the available models. Example: a selected id no longer offered keeps the recommended title.
    state.whisperTitle = recommendedWhisperTitle();
    for (const WhisperModelDescriptor &entry : whisper.availableModels()) {
        const bool ready = isWhisperModelReady(model, entry.id);
        if (entry.id == selectedID)
            state.whisperTitle = entry.title;
        // A ready entry gets a checkmark when selected and a drive symbol otherwise; a missing one
        // gets the " – not downloaded" suffix and a download symbol.
        if (ready)
            state.whisperEntries.append({entry.id, entry.title,
                                         entry.id == selectedID ? QStringLiteral("checkmark")
                                                                : QStringLiteral("internaldrive")});
        else
            state.whisperEntries.append({entry.id, entry.title + QStringLiteral(" – not downloaded"),
                                         QStringLiteral("icloud.and.arrow.down")});
    }
    state.whisperSymbol = selectedReady ? QStringLiteral("checkmark.circle.fill")
                                        : QStringLiteral("exclamationmark.triangle");
    state.whisperToolTip = selectedReady ? QStringLiteral("Selected Whisper model")
                                         : QStringLiteral("The model must be downloaded");

    // Sorted as a copy, then titled in English.
    QStringList locales = model.services().supportedLocales;
    AppModel::sortLocalesByDisplayName(locales);
    for (const QString &locale : locales)
        state.languages.append({locale, LocaleText::englishLanguageName(locale)});
    state.selectedLanguageCode = model.selectedLanguageCode();

    // Looked up in place: the toolbar is brought up to date on every edit, and a copy of a long
    // transcript each time would cost more than everything else it does.
    const TranscriptDocument *selected = model.selection().isNull() ? nullptr : model.document(model.selection());
    // False when nothing is selected, when the selection names no document, or when the document
    // has no segments.
    state.hasDocumentWithSegments = selected && !selected->segments.empty();
    state.isSummarizeEnabled = state.hasDocumentWithSegments && !state.isBusy;

    const LocalLanguageModelService *local = model.services().localLanguageModel.get();
    // With the downloaded engine, readiness needs a service and an installed selected model.
    // Without a service, the tooltip stays empty.
    if (model.aiTextEngine() == AITextEngine::downloaded) {
        const auto chosen = local ? std::optional(local->selectedModel()) : std::nullopt;
        state.isAIReady = chosen && local->isInstalled(*chosen);
        if (state.isAIReady)
            state.proofreadingToolTip = QStringLiteral("Let %1 · llama.cpp suggest spelling corrections").arg(chosen->title);
        else if (local)
            state.proofreadingToolTip = local->statusText();
    } else {
        // Any engine other than the downloaded one is judged by the system model's availability
        // alone.
        state.isAIReady = systemModel == LocalAIAvailability::available;
        state.proofreadingToolTip = state.isAIReady
                                        ? QStringLiteral("Let the system language model suggest spelling corrections")
                                        : messageForChosenEngine(systemModel);
    }
    state.isProofreadingEnabled = state.hasDocumentWithSegments && !state.isBusy && state.isAIReady;

    state.isExportEnabled = selected != nullptr;
    // Only a local file that exists now enables it; a remote URL or a moved file leaves it
    // disabled.
    state.isOriginalAudioEnabled = selected && selected->sourceURL && selected->sourceURL->isLocalFile() &&
                                   QFileInfo::exists(selected->sourceURL->toLocalFile());
    state.isSpeechExportEnabled = state.hasDocumentWithSegments;
    return state;
}

} // namespace quillon
