/*
 * Implements the summary sheet's state and operations on top of the app model, which owns the
 * documents and the summary service. The constructor routes document, engine, service and
 * language-model signals into changed, and document changes also into followStoredSummary.
 * Switching style or language first stores unsaved edits under the old pair, then loads the new
 * pair's stored summary. Save, export and generation write into the document and record the stored
 * text in seenStoredText_, so the documentsChanged they cause is not taken for new text.
 * hasUnsavedChanges_ is set only by editDraft and cleared by each load, save, export and accepted
 * generation.
 */
#include "QuillonDesk/Sheets/SummarySheetModel.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Model/LanguageCodes.h"
#include "QuillonDesk/Sheets/LanguageLabel.h"
#include "QuillonDesk/Sheets/ViewRoad.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace quillon {
namespace {

/// Model output that a stored summary may still carry from a run before the cleaning existed.
bool carriesRunResidue(const QString &text) {
    // Any one of these markers is enough for loadStoredSummary to run the cleaning on a stored
    // text.
    return text.contains(QLatin1String("Loading model...")) || text.contains(QLatin1String("[Start thinking]")) ||
           text.contains(QLatin1String("<think>"));
}

} // namespace

const std::array<SummaryStyle, 2> &SummarySheetModel::offeredStyles() {
    // A function-local static, so the returned reference stays valid for the life of the program.
    static constexpr std::array<SummaryStyle, 2> styles{SummaryStyle::shortBrief, SummaryStyle::meetingMinutes};
    return styles;
}

const QStringList &SummarySheetModel::supportedOutputLanguageCodes() { return summaryOutputLanguageCodes(); }

QString SummarySheetModel::outputLanguageLabel(const QString &code) { return LanguageLabel::english(code); }

QString SummarySheetModel::styleSymbol(SummaryStyle style) {
    switch (style) {
    case SummaryStyle::shortBrief: return QStringLiteral("text.alignleft");
    case SummaryStyle::meetingMinutes: return QStringLiteral("list.clipboard");
    case SummaryStyle::detailedBrief: return QStringLiteral("doc.text");
    }
    // Reached only for a value outside the enum's listed cases.
    return {};
}

// An empty availability reader falls back to the system reader. A style outside offeredStyles,
// such as detailedBrief, falls back to shortBrief.
SummarySheetModel::SummarySheetModel(AppModel &model, const QUuid &documentID, SummaryStyle style,
                                     std::function<void()> dismiss, LocalAIAvailabilityReader availability,
                                     QObject *parent)
    : QObject(parent), model_(model), documentID_(documentID), dismiss_(std::move(dismiss)),
      availability_(availability ? std::move(availability) : AIEngineStatus::systemReader()),
      style_(std::ranges::find(offeredStyles(), style) != offeredStyles().end() ? style : SummaryStyle::shortBrief) {
    if (!dismiss_)
        dismiss_ = [&model] { model.setSummaryPresented(false); };
    const auto refresh = [this] { emit changed(); };
    // Qt calls slots in connection order, so a newly stored summary is loaded into the draft
    // before the refresh emits changed.
    connect(&model_, &AppModel::documentsChanged, this, &SummarySheetModel::followStoredSummary);
    connect(&model_, &AppModel::documentsChanged, this, refresh);
    connect(&model_, &AppModel::aiTextEngineChanged, this, refresh);
    SummaryService &service = model_.summaryService();
    connect(&service, &SummaryService::isGeneratingChanged, this, refresh);
    connect(&service, &SummaryService::lastErrorChanged, this, refresh);
    LocalLanguageModelService &language = model_.localLanguageModelService();
    connect(&language, &LocalLanguageModelService::selectedModelIDChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::installedModelsChanged, this, refresh);
}

// ---- View state ----

void SummarySheetModel::setStyle(SummaryStyle style) {
    // Picking the current style again changes nothing, so the edits stay unsaved in the draft.
    if (style == style_)
        return;
    // The user's edits belong to the style and language they were made in: kept there, as a
    // language change keeps them, before the new style's summary replaces the draft.
    if (hasUnsavedChanges_)
        storeDraft(outputLanguageSelection());
    style_ = style;
    clearServiceError();
    // A style with a default target takes it now; loadStoredSummary then overrides it with a
    // stored summary's own target.
    if (const std::optional<int> defaultCount = defaultWordTarget(style_))
        targetWordCount_ = *defaultCount;
    loadStoredSummary();
    emit changed();
}

void SummarySheetModel::setTargetWordCount(int count) {
    // Example: 20 gives 100 and 5000 gives 2000. A value equal to the current target emits
    // nothing.
    const int clamped = std::clamp(count, minimumWordCount, maximumWordCount);
    if (clamped == targetWordCount_)
        return;
    targetWordCount_ = clamped;
    emit changed();
}

void SummarySheetModel::editDraft(const QString &text) {
    // Identical text does not mark the draft unsaved.
    if (text == draftText_)
        return;
    draftText_ = text;
    hasUnsavedChanges_ = true;
    emit changed();
}

QString SummarySheetModel::outputLanguageSelection() const {
    // Read from the settings on every call, not cached, so all sheets share the preference. With
    // nothing stored, it is the transcript selection.
    return QSettings().value(QLatin1String(outputLanguageKey), QLatin1String(transcriptSelection)).toString();
}

void SummarySheetModel::setOutputLanguageSelection(const QString &selection) {
    // Read before the new value is written, because storeDraft must file the edits under the
    // language they were made in. After setValue, outputLanguageSelection already returns the new
    // selection.
    const QString previous = outputLanguageSelection();
    if (selection == previous)
        return;
    QSettings().setValue(QLatin1String(outputLanguageKey), selection);
    if (hasUnsavedChanges_)
        storeDraft(previous);
    clearServiceError();
    loadStoredSummary();
    emit changed();
}

// ---- Derived values ----

std::optional<int> SummarySheetModel::requestedWordCount() const {
    if (style_ == SummaryStyle::meetingMinutes)
        return std::nullopt;
    return targetWordCount_;
}

QString SummarySheetModel::resolvedOutputLanguage(const QString &selection) const {
    const TranscriptDocument *document = model_.document(documentID_);
    // When the document is gone, en stands in for the transcript's language.
    return primaryLanguageCode(selection, document ? document->languageCode : QStringLiteral("en"));
}

AIEngineStatus SummarySheetModel::engineStatus() const { return AIEngineStatus::of(model_, availability_); }

QString SummarySheetModel::documentTitle() const {
    const TranscriptDocument *document = model_.document(documentID_);
    return document ? document->title : QStringLiteral("Transcript");
}

SummarySheetModel::Content SummarySheetModel::content() const {
    // The order matters: an unavailable engine hides even a draft, and a running generation hides
    // the draft and empty pages.
    if (!engineStatus().isAvailable)
        return Content::unavailable;
    if (model_.summaryService().isGenerating())
        return Content::generating;
    return draftText_.isEmpty() ? Content::empty : Content::draft;
}

QString SummarySheetModel::emptyHeadline() const {
    return QStringLiteral("No ") + rawValue(style_).toLower() + QStringLiteral(" has been created yet");
}

QString SummarySheetModel::detailText() const { return quillon::detailText(style_, requestedWordCount()); }

int SummarySheetModel::draftWordCount() const { return SummaryService::wordCount(draftText_); }

QString SummarySheetModel::engineLine() const { return engineStatus().label + QStringLiteral(" · no API credits"); }

bool SummarySheetModel::canCreate() const {
    // Blocked while the shared summary service is generating anything, not only this sheet's
    // request.
    return !model_.summaryService().isGenerating() && engineStatus().isAvailable;
}

QString SummarySheetModel::createTitle() const {
    return draftText_.isEmpty() ? QStringLiteral("Create Summary") : QStringLiteral("Create Again");
}

std::optional<QString> SummarySheetModel::errorText() const { return model_.summaryService().lastError(); }

// ---- Operations ----

void SummarySheetModel::prepareOnAppear() {
    const QString selection = outputLanguageSelection();
    // A stored code that is no longer in the supported list is reset to the transcript selection
    // before loading.
    if (selection != QLatin1String(transcriptSelection) && !supportedOutputLanguageCodes().contains(selection))
        QSettings().setValue(QLatin1String(outputLanguageKey), QLatin1String(transcriptSelection));
    loadStoredSummary();
    emit changed();
}

std::optional<TranscriptSummary> SummarySheetModel::storedSummary() const {
    const TranscriptDocument *document = model_.document(documentID_);
    if (!document)
        return std::nullopt;
    // Looks the summary up by the current style and by the language the current selection resolves
    // to.
    return document->existingSummary(style_, resolvedOutputLanguage(outputLanguageSelection()));
}

void SummarySheetModel::noteStoredText() {
    const std::optional<TranscriptSummary> stored = storedSummary();
    // An empty string when the pair has nothing stored.
    seenStoredText_ = stored ? stored->text : QString();
}

void SummarySheetModel::followStoredSummary() {
    // A run that ended meanwhile stored its text: this sheet's own run, one that the user left
    // for another style or language and came back from, or one started by a sheet closed since.
    // It shows unless the editor holds edits of the user's, which stay.
    if (hasUnsavedChanges_ || disappeared_)
        return;
    const std::optional<TranscriptSummary> stored = storedSummary();
    if (!stored || stored->text == seenStoredText_)
        return;
    loadStoredSummary();
    emit changed();
}

void SummarySheetModel::loadStoredSummary() {
    const QString language = resolvedOutputLanguage(outputLanguageSelection());
    const std::optional<TranscriptSummary> stored = storedSummary();
    // Recorded before any repair, so that the repair can update it.
    seenStoredText_ = stored ? stored->text : QString();
    if (stored) {
        const QString cleaned =
            carriesRunResidue(stored->text) ? LocalLanguageModelService::cleanGeneratedText(stored->text) : stored->text;
        replaceDraft(cleaned);
        // A summary stored with a model run's residue is repaired in the store once it is seen.
        const QString repaired = cleaned.trimmed();
        // Only text that the cleaning changed is written back, and never when the cleaning leaves
        // it blank. The draft keeps the untrimmed cleaned text.
        if (cleaned != stored->text && !repaired.isEmpty()) {
            // Set before the write, so the documentsChanged it may cause finds the repaired text
            // already seen and does not reload it.
            seenStoredText_ = repaired;
            model_.modifyDocument(documentID_, [&](TranscriptDocument &document) {
                document.upsertSummary(repaired, style_, stored->targetWordCount, language);
            });
        }
    } else {
        replaceDraft(QString());
    }
    // Meeting minutes leave the current target untouched. Otherwise a stored target, clamped to
    // 100 to 2000, wins, then the style's default, then the current value.
    if (style_ != SummaryStyle::meetingMinutes) {
        if (stored && stored->targetWordCount)
            targetWordCount_ = std::clamp(*stored->targetWordCount, minimumWordCount, maximumWordCount);
        else
            targetWordCount_ = defaultWordTarget(style_).value_or(targetWordCount_);
    }
    // Whatever was loaded now matches the store, so the draft holds no edits.
    hasUnsavedChanges_ = false;
}

void SummarySheetModel::storeDraft(const QString &selection) {
    const QString trimmed = trimmedDraft();
    if (trimmed.isEmpty())
        return;
    const QString language = resolvedOutputLanguage(selection);
    // Meeting minutes are stored with no target length.
    const std::optional<int> length = requestedWordCount();
    model_.modifyDocument(documentID_, [&](TranscriptDocument &document) {
        document.upsertSummary(trimmed, style_, length, language);
    });
}

void SummarySheetModel::saveChanges() {
    storeDraft(outputLanguageSelection());
    // Cleared even when storeDraft stored nothing. noteStoredText records the saved text, so the
    // resulting documentsChanged does not reload it.
    hasUnsavedChanges_ = false;
    noteStoredText();
    emit changed();
}

void SummarySheetModel::copyDraft() { model_.clipboard().setText(draftText_); }

void SummarySheetModel::exportSummary(SummaryExportFormat format) {
    // The save panel runs its own event loop, in which the sheet may be closed.
    const QPointer<SummarySheetModel> self(this);
    model_.exportSummary(draftText_, documentID_, style_, requestedWordCount(),
                         resolvedOutputLanguage(outputLanguageSelection()), format);
    // Stops here when the sheet model was destroyed during the save panel, since touching members
    // then would use freed memory.
    if (!self)
        return;
    // The model stored the text before it asked for a file, whatever became of the file.
    hasUnsavedChanges_ = false;
    noteStoredText();
    emit changed();
}

void SummarySheetModel::createSummary() {
    clearServiceError();
    // Read now: changes made while the model writes do not reach this generation.
    const QUuid documentID = documentID_;
    const SummaryStyle style = style_;
    const std::optional<int> length = requestedWordCount();
    const QString language = resolvedOutputLanguage(outputLanguageSelection());
    AppModel *model = &model_;
    ViewRoad::run(
        model_, this,
        [=](std::stop_token stop) { return model->generateSummary(documentID, style, length, language, stop); },
        [this, style, language](std::optional<QString> text) {
            // The text belongs to the style and language it was asked for: a sheet that shows
            // others by now keeps its draft, and shows the text when the user comes back.
            if (!text || style_ != style || resolvedOutputLanguage(outputLanguageSelection()) != language)
                return;
            replaceDraft(*text);
            // The generated text is not an edit. Noting it keeps followStoredSummary from loading
            // it a second time.
            hasUnsavedChanges_ = false;
            noteStoredText();
            emit changed();
        });
}

void SummarySheetModel::close() { dismiss_(); }

void SummarySheetModel::disappear() {
    // exchange returns the old flag, so only the first call stores the edits; the hide and the
    // destructor may both call this.
    if (std::exchange(disappeared_, true))
        return;
    if (hasUnsavedChanges_)
        storeDraft(outputLanguageSelection());
}

void SummarySheetModel::replaceDraft(const QString &text) {
    // No signal for identical text, so the editor is not rewritten and keeps its cursor.
    if (text == draftText_)
        return;
    draftText_ = text;
    emit draftReplaced();
}

void SummarySheetModel::clearServiceError() { model_.summaryService().clearLastError(); }

} // namespace quillon
