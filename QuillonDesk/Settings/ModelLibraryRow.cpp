/*
 * One row of the Models tab. It is built once with every widget it might need and then shaped by
 * show() from a ModelLibraryRowState. show() stores the state and, from its phase, makes visible
 * at most one of three areas. These are the busy area (a progress bar or a spinner, plus Cancel),
 * the installed area (a status, "Selected" or "Use", and a delete menu), and the Download button.
 * Saved voice samples show none of these areas and get only a trash button. Every button emits a
 * request signal carrying the stored state, leaving the action itself to whoever handles the
 * signals.
 */
#include "QuillonDesk/Settings/ModelLibraryRow.h"

#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Views/BusyIndicator.h"
#include "QuillonDesk/Views/IconTextLabel.h"
#include "QuillonDesk/Views/PlainText.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;
using Phase = ModelLibraryRowState::Phase;

ModelLibraryRow::ModelLibraryRow(const ModelLibraryRowState &state, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("modelLibraryRow"));
    // Sample rows are more compact: vertical margins of 5 instead of 7, spacing of 12 instead of
    // 14, and body text instead of a headline title.
    const bool sample = state.kind == ModelLibraryRowState::Kind::savedSample;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, sample ? 5 : 7, 8, sample ? 5 : 7);
    row->setSpacing(sample ? 12 : 14);

    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("rowIcon"));
    // A fixed icon column keeps the titles of every row aligned under one another.
    icon_->setFixedWidth(30);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);

    auto *info = new QVBoxLayout;
    info->setSpacing(sample ? 2 : 4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(7);
    title_ = SheetChrome::label({}, sample ? TextStyle::body : TextStyle::headline);
    title_->setObjectName(QStringLiteral("rowTitle"));
    titleLine->addWidget(title_);
    badge_ = new QLabel;
    badge_->setObjectName(QStringLiteral("rowBadge"));
    // Plain-text format stops the badge word from being read as rich text.
    badge_->setTextFormat(Qt::PlainText);
    QFont badgeFont = SheetChrome::font(TextStyle::caption2);
    badgeFont.setPointSizeF(7);
    badgeFont.setBold(true);
    badge_->setFont(badgeFont);
    titleLine->addWidget(badge_);
    titleLine->addStretch(1);
    info->addLayout(titleLine);
    description_ = SheetChrome::paragraph({}, TextStyle::caption, Tint::secondary);
    description_->setObjectName(QStringLiteral("rowDescription"));
    info->addWidget(description_);
    secondDescription_ = SheetChrome::label({}, TextStyle::caption2, Tint::tertiary);
    secondDescription_->setObjectName(QStringLiteral("rowSecondDescription"));
    info->addWidget(secondDescription_);
    stage_ = SheetChrome::label({}, TextStyle::caption2, Tint::secondary);
    stage_->setObjectName(QStringLiteral("rowStage"));
    info->addWidget(stage_);
    error_ = SheetChrome::paragraph({}, TextStyle::caption2, Tint::red);
    error_->setObjectName(QStringLiteral("rowError"));
    info->addWidget(error_);
    row->addLayout(info, 1);

    // Busy.
    busy_ = new QWidget;
    busy_->setObjectName(QStringLiteral("busyArea"));
    auto *busyRow = new QHBoxLayout(busy_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto *progressColumn = new QVBoxLayout;
    progressColumn->setSpacing(4);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("rowProgress"));
    // The range of 0 to 1000 gives per-mille resolution. show() maps progress 0.4567 to a value of
    // 456.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progressColumn->addWidget(progress_, 0, Qt::AlignRight);
    percent_ = SheetChrome::label({}, TextStyle::caption2, Tint::secondary);
    percent_->setObjectName(QStringLiteral("rowPercent"));
    percent_->setAlignment(Qt::AlignRight);
    progressColumn->addWidget(percent_, 0, Qt::AlignRight);
    spinner_ = new BusyIndicator(16);
    spinner_->setObjectName(QStringLiteral("rowSpinner"));
    progressColumn->addWidget(spinner_, 0, Qt::AlignRight);
    downloading_ = SheetChrome::label(QStringLiteral("Downloading…"), TextStyle::caption2, Tint::secondary);
    downloading_->setObjectName(QStringLiteral("rowDownloading"));
    progressColumn->addWidget(downloading_, 0, Qt::AlignRight);
    busyRow->addLayout(progressColumn);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // The lambdas read state_ when clicked, so they send the state from the latest show() rather
    // than the one given to the constructor.
    connect(cancel_, &QPushButton::clicked, this, [this] { emit cancelRequested(state_); });
    busyRow->addWidget(cancel_);
    row->addWidget(busy_);

    // Installed.
    installed_ = new QWidget;
    installed_->setObjectName(QStringLiteral("installedArea"));
    auto *installedRow = new QHBoxLayout(installed_);
    installedRow->setContentsMargins(0, 0, 0, 0);
    status_ = SheetChrome::label({}, TextStyle::callout);
    status_->setObjectName(QStringLiteral("rowStatus"));
    status_->setFont(SheetChrome::font(TextStyle::callout, QFont::DemiBold));
    installedRow->addWidget(status_);
    selected_ = SheetChrome::tintedLabel(
        {QStringLiteral("Selected"), QStringLiteral("checkmark.circle.fill"), Tint::green}, TextStyle::callout);
    selected_->setTextFont(SheetChrome::font(TextStyle::callout, QFont::DemiBold));
    selected_->setObjectName(QStringLiteral("rowSelected"));
    installedRow->addWidget(selected_);
    use_ = new QPushButton(QStringLiteral("Use"));
    use_->setObjectName(QStringLiteral("useButton"));
    connect(use_, &QPushButton::clicked, this, [this] { emit useRequested(state_); });
    installedRow->addWidget(use_);
    menu_ = new QToolButton;
    menu_->setObjectName(QStringLiteral("actionsMenuButton"));
    menu_->setAutoRaise(true);
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setFixedWidth(26);
    SymbolIcon::apply(menu_, QStringLiteral("ellipsis.circle"));
    auto *actions = new QMenu(menu_);
    // The action starts with empty text; show() sets it from deleteTitle.
    delete_ = actions->addAction(QString());
    delete_->setObjectName(QStringLiteral("deleteAction"));
    connect(delete_, &QAction::triggered, this, [this] { emit deleteRequested(state_); });
    menu_->setMenu(actions);
    installedRow->addWidget(menu_);
    row->addWidget(installed_);

    download_ = new QPushButton(QStringLiteral("Download"));
    download_->setObjectName(QStringLiteral("downloadButton"));
    download_->setDefault(true);
    connect(download_, &QPushButton::clicked, this, [this] { emit downloadRequested(state_); });
    row->addWidget(download_);

    trash_ = new QToolButton;
    trash_->setObjectName(QStringLiteral("deleteSampleButton"));
    trash_->setAutoRaise(true);
    trash_->setToolTip(QStringLiteral("Delete voice sample"));
    SymbolIcon::apply(trash_, QStringLiteral("trash"));
    connect(trash_, &QToolButton::clicked, this, [this] { emit deleteRequested(state_); });
    row->addWidget(trash_);

    // Called here so a new row is fully shaped before it is first displayed.
    show(state);
}

void ModelLibraryRow::show(const ModelLibraryRowState &state) {
    // This copy is what every request signal sends.
    state_ = state;
    const bool sample = state.kind == ModelLibraryRowState::Kind::savedSample;
    SheetChrome::setSymbol(icon_, state.iconSymbol, sample ? 18 : 22, state.iconTint);
    title_->setText(PlainText::singleLine(state.title));
    badge_->setVisible(state.badge.has_value());
    if (state.badge) {
        badge_->setText(state.badge->word);
        QColor fill = TintColor::of(state.badge->tint);
        // The badge background is the tint at 10% opacity. The HexArgb name keeps that alpha in
        // the style sheet, whereas the default name() would drop it.
        fill.setAlphaF(0.1f);
        badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 3px 6px;")
                                  .arg(TintColor::of(state.badge->tint).name(), fill.name(QColor::HexArgb)));
        badge_->setProperty(TintColor::property, TintColor::name(state.badge->tint));
    }
    description_->setText(state.description);
    secondDescription_->setText(state.secondDescription);
    secondDescription_->setVisible(!state.secondDescription.isEmpty());
    stage_->setText(state.stageLine.value_or(QString()));
    stage_->setVisible(state.stageLine.has_value());
    // The message is cut to the row's number of lines; the whole text stays in the tooltip.
    error_->setVisible(state.errorLine.has_value());
    error_->setText(state.errorLine.value_or(QString()));
    error_->setToolTip(state.errorLine ? PlainText::toolTip(*state.errorLine) : QString());
    // The maximum height is the limit times the line spacing. For example, a limit of 2 with
    // 15-pixel spacing caps the label at 30 pixels.
    error_->setMaximumHeight(state.errorLineLimit * error_->fontMetrics().lineSpacing());
    error_->setProperty("lineLimit", state.errorLineLimit);

    // Each area's visibility is tested against a different phase value, so at most one area shows
    // at a time, and none shows for samples.
    busy_->setVisible(!sample && state.phase == Phase::busy);
    // With a progress value, the bar and percentage are shown. Without one, the spinner and
    // "Downloading…" are shown instead.
    const bool determinate = state.progress.has_value();
    progress_->setVisible(determinate);
    progress_->setFixedWidth(state.progressBarWidth);
    // Values outside 0 to 1 are clamped, so the bar never leaves its range.
    progress_->setValue(static_cast<int>(std::clamp(state.progress.value_or(0.0), 0.0, 1.0) * 1000));
    percent_->setVisible(determinate);
    percent_->setText(state.percentText);
    spinner_->setVisible(!determinate);
    downloading_->setVisible(!determinate);
    // Cancel visibility comes from the state on its own, so a busy row can appear without a Cancel
    // button.
    cancel_->setVisible(state.showsCancel);

    installed_->setVisible(!sample && state.phase == Phase::installed);
    // The status enum picks which one, if any, of the text, the "Selected" label or the Use button
    // is shown.
    status_->setVisible(state.status == ModelLibraryRowState::Status::text);
    status_->setText(state.statusText);
    SheetChrome::tint(status_, state.statusTint);
    selected_->setVisible(state.status == ModelLibraryRowState::Status::selectedLabel);
    use_->setVisible(state.status == ModelLibraryRowState::Status::useButton);
    delete_->setText(state.deleteTitle);

    download_->setVisible(!sample && state.phase == Phase::notInstalled);
    // The button's enabled flag is set even when the button is hidden, so it is already correct
    // when the phase changes.
    download_->setEnabled(state.isDownloadEnabled);
    trash_->setVisible(sample);
}

} // namespace quillon
