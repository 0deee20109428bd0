/*
 * Declares the summary sheet widget, a fixed 760 by 640 view whose state lives in the
 * SummarySheetModel it owns by value. The widget pointers are kept so that render and showDraft
 * can update the widgets after construction.
 */
#pragma once

#include "QuillonDesk/Sheets/SummarySheetModel.h"

#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace quillon {

class ContentUnavailableView;
class IconTextLabel;
class SheetReturnKey;

/// The summary sheet (760 × 640): style, output language and length, the draft in an editor with
/// its word count, and Close, Copy, Export, Save Changes and Create. Its logic is
/// SummarySheetModel's.
class SummarySheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 760;
    static constexpr int fixedHeight = 640;

    SummarySheet(AppModel &model, const QUuid &documentID, SummaryStyle style,
                 LocalAIAvailabilityReader availability = {}, QWidget *parent = nullptr);
    ~SummarySheet() override;

    // Gives callers direct access to the owned model, which lives exactly as long as the sheet.
    SummarySheetModel &sheetModel() { return sheetModel_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    void showDraft();

    SummarySheetModel sheetModel_;
    // True only while showDraft writes into the editor, so the editor's textChanged is not passed
    // on as an edit.
    bool showingDraft_ = false;
    QLabel *documentTitle_;
    QAbstractButton *summaryStyle_;
    QAbstractButton *minutesStyle_;
    QComboBox *language_;
    QWidget *lengthRow_;
    QSpinBox *wordCount_;
    QLabel *styleSymbol_;
    QLabel *detail_;
    QStackedWidget *content_;
    QStackedWidget *result_;
    ContentUnavailableView *unavailable_;
    QWidget *generating_;
    QWidget *draft_;
    QPlainTextEdit *editor_;
    QLabel *draftWords_;
    QWidget *empty_;
    QLabel *emptyHeadline_;
    IconTextLabel *error_;
    QLabel *engineLine_;
    QPushButton *copy_;
    QPushButton *export_;
    QPushButton *save_;
    QPushButton *create_;
    SheetReturnKey *returnKey_;
};

} // namespace quillon
