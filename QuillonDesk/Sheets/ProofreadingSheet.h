#pragma once

#include "QuillonDesk/Sheets/ProofreadingSheetModel.h"

#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillon {

class ContentUnavailableView;
class SheetReturnKey;

/// The proofreading sheet (760 × 640): the engine it uses, the review's progress or result with an
/// "Apply" checkbox per suggestion beside the line as transcribed, the service's error line, and
/// "Close" with the action of the moment. Its logic is ProofreadingSheetModel's.
class ProofreadingSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 760;
    static constexpr int fixedHeight = 640;

    ProofreadingSheet(AppModel &model, const QUuid &documentID, LocalAIAvailabilityReader availability = {},
                      QWidget *parent = nullptr);
    ~ProofreadingSheet() override;

    ProofreadingSheetModel &sheetModel() { return sheetModel_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    void rebuildSuggestions();

    ProofreadingSheetModel sheetModel_;
    QLabel *engineSentence_;
    QStackedWidget *content_;
    ContentUnavailableView *unavailable_;
    QWidget *reviewing_;
    QProgressBar *progress_;
    ContentUnavailableView *noSuggestions_;
    QWidget *intro_;
    QWidget *suggestions_;
    QVBoxLayout *suggestionRows_;
    QLabel *error_;
    QPushButton *close_;
    QPushButton *review_;
    QPushButton *apply_;
    /// The main action last made the dialog's default (review or apply).
    QPushButton *defaultAction_ = nullptr;
    std::vector<ProofreadingSuggestion> shownSuggestions_;
    SheetReturnKey *returnKey_;
};

} // namespace quillon
