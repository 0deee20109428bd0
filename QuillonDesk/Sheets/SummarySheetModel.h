#pragma once

#include "QuillonDesk/Model/SummaryExportFormat.h"
#include "QuillonDesk/Model/SummaryStyle.h"
#include "QuillonDesk/Model/TranscriptSummary.h"
#include "QuillonDesk/Sheets/AIEngineStatus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

namespace quillon {

class AppModel;

/// What the summary sheet shows and does: the stored summary of the pair (style, output language)
/// of one transcript, loaded into an editable draft, generated again on request, stored, copied and
/// exported. Opening the sheet and switching the style or the language load the stored summary of
/// the new pair; generating, saving, exporting, and closing or switching the style or the language
/// with unsaved edits write the text into the document. A text stored for the shown pair by anyone
/// else (a generation that ended) is loaded while the draft holds no unsaved edits; a generation's
/// text goes into the draft only while the sheet shows the pair it was asked for. Every other value
/// is view state of one presentation; the output language is an application-wide preference
/// ("summaryOutputLanguageSelection").
///
/// GUI thread only; the generation runs on a road of the application model and goes on after the
/// sheet has closed (its result is still stored in the document).
class SummarySheetModel : public QObject {
    Q_OBJECT
public:
    /// The content area: decided in this order.
    enum class Content { unavailable, generating, draft, empty };

    static constexpr const char *outputLanguageKey = "summaryOutputLanguageSelection";
    /// The selection that writes in the transcript's own language.
    static constexpr const char *transcriptSelection = "transcript";
    static constexpr int minimumWordCount = 100;
    static constexpr int maximumWordCount = 2000;
    static constexpr int wordCountStep = 50;

    /// The two styles offered to the user, in this order; the main window's summary menu offers the same.
    static const std::array<SummaryStyle, 2> &offeredStyles();
    /// The 22 output languages, in the order the picker lists them.
    static const QStringList &supportedOutputLanguageCodes();
    /// The picker's label of a code: the language's English name, capitalized word by word.
    static QString outputLanguageLabel(const QString &code);
    /// "text.alignleft", "list.clipboard" or "doc.text".
    static QString styleSymbol(SummaryStyle style);

    /// `style` outside the offered ones starts as "Summary". `dismiss` closes the sheet; by default
    /// it clears the model's presentation flag.
    SummarySheetModel(AppModel &model, const QUuid &documentID, SummaryStyle style, std::function<void()> dismiss = {},
                      LocalAIAvailabilityReader availability = {}, QObject *parent = nullptr);

    const QUuid &documentID() const { return documentID_; }

    // View state.
    SummaryStyle style() const { return style_; }
    /// Stores unsaved edits under the previous style, clears the service's error and loads the
    /// stored summary of the new style.
    void setStyle(SummaryStyle style);
    int targetWordCount() const { return targetWordCount_; }
    /// Clamped to 100…2000.
    void setTargetWordCount(int count);
    const QString &draftText() const { return draftText_; }
    /// The user changed the editor's text.
    void editDraft(const QString &text);
    bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
    /// "transcript" or one of the 22 codes, as stored in the settings.
    QString outputLanguageSelection() const;
    /// Stores unsaved edits under the previous language, clears the service's error and loads the
    /// stored summary of the new language.
    void setOutputLanguageSelection(const QString &selection);

    // Derived values.
    /// None for meeting minutes, else the target word count.
    std::optional<int> requestedWordCount() const;
    /// The lower-cased language the selection resolves to ("en" stands in for a missing document).
    QString resolvedOutputLanguage(const QString &selection) const;
    AIEngineStatus engineStatus() const;
    /// The document's title, or "Transcript" when it is gone.
    QString documentTitle() const;
    Content content() const;
    /// "No <style in lower case> has been created yet".
    QString emptyHeadline() const;
    /// The style's one-line description with the requested length.
    QString detailText() const;
    bool isLengthShown() const { return style_ != SummaryStyle::meetingMinutes; }
    /// The words of the draft: runs of characters that are not white space.
    int draftWordCount() const;
    QString engineLine() const;
    bool canCopy() const { return !trimmedDraft().isEmpty(); }
    bool canExport() const { return canCopy(); }
    bool canSave() const { return hasUnsavedChanges_ && canCopy(); }
    bool canCreate() const;
    /// "Create Summary" while the draft is empty, "Create Again" otherwise.
    QString createTitle() const;
    std::optional<QString> errorText() const;

    // Operations.
    /// The sheet came on screen: an output language no longer offered falls back to "transcript",
    /// then the stored summary is loaded.
    void prepareOnAppear();
    void loadStoredSummary();
    /// Writes the trimmed draft into the document under the style and the language `selection`
    /// resolves to; a blank draft or a missing document stores nothing.
    void storeDraft(const QString &selection);
    void saveChanges();
    void copyDraft();
    void exportSummary(SummaryExportFormat format);
    /// Starts a generation with the values of this moment; the sheet keeps no handle to it.
    void createSummary();
    void close();
    /// The sheet went away: unsaved edits are stored.
    void disappear();

signals:
    /// Anything the sheet shows may have changed.
    void changed();
    /// The draft was replaced by the sheet itself (loaded or generated), not typed.
    void draftReplaced();

private:
    QString trimmedDraft() const { return draftText_.trimmed(); }
    /// The stored summary of the pair the sheet shows.
    std::optional<TranscriptSummary> storedSummary() const;
    /// The sheet has seen what is stored for its pair now.
    void noteStoredText();
    /// Loads the stored summary of the shown pair when it changed and the user has no edits.
    void followStoredSummary();
    void replaceDraft(const QString &text);
    void clearServiceError();

    AppModel &model_;
    const QUuid documentID_;
    std::function<void()> dismiss_;
    LocalAIAvailabilityReader availability_;

    SummaryStyle style_;
    int targetWordCount_ = 200;
    QString draftText_;
    bool hasUnsavedChanges_ = false;
    bool disappeared_ = false;
    /// The stored text of the shown pair as the sheet last loaded or wrote it.
    QString seenStoredText_;
};

} // namespace quillon
