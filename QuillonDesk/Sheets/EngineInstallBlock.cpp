/*
 * Shows one EngineInstallState as a column of widgets that are built once, then only retexted and
 * shown or hidden by show(). The phase picks the visible group: the installed label, the
 * description with its download button, or the progress bar with its stage line. The error label
 * follows lastError alone. The block starts nothing itself: a click on the download button is only
 * forwarded as downloadRequested for the owner to act on.
 */
#include "QuillonDesk/Sheets/EngineInstallBlock.h"

#include "QuillonDesk/Sheets/SheetChrome.h"
#include "QuillonDesk/Views/IconTextLabel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillon {

using TextStyle = SheetChrome::TextStyle;

EngineInstallBlock::EngineInstallBlock(QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    installed_ = SheetChrome::tintedLabel({{}, QStringLiteral("checkmark.circle.fill"), Tint::green});
    installed_->setObjectName(QStringLiteral("installedLabel"));
    column->addWidget(installed_);
    description_ = SheetChrome::paragraph({}, TextStyle::callout, Tint::secondary);
    description_->setObjectName(QStringLiteral("installDescription"));
    column->addWidget(description_);
    download_ = new QPushButton;
    download_->setObjectName(QStringLiteral("downloadButton"));
    // A download of half a gigabyte starts only by a click, never by Return.
    SheetChrome::neverDefault(download_);
    connect(download_, &QPushButton::clicked, this, &EngineInstallBlock::downloadRequested);
    column->addWidget(download_, 0, Qt::AlignLeft);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("installProgress"));
    // Progress is kept in thousandths, so a fraction from 0 to 1 maps to whole steps fine enough
    // for a smooth bar.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    stage_ = SheetChrome::label({}, TextStyle::caption, Tint::secondary);
    stage_->setObjectName(QStringLiteral("installStage"));
    column->addWidget(stage_);
    error_ = SheetChrome::tintedLabel({{}, QStringLiteral("exclamationmark.triangle"), Tint::red}, TextStyle::caption);
    error_->setObjectName(QStringLiteral("installError"));
    column->addWidget(error_);
}

void EngineInstallBlock::show(const EngineInstallState &state) {
    using Phase = EngineInstallState::Phase;
    installed_->setText(state.installedText);
    installed_->setVisible(state.phase == Phase::installed);
    description_->setText(state.description);
    description_->setVisible(state.phase == Phase::notInstalled);
    download_->setText(state.downloadTitle);
    download_->setVisible(state.phase == Phase::notInstalled);
    // Out-of-range progress is clamped before scaling: 0.4237 gives 423, 1.2 gives 1000, and a
    // negative value gives 0.
    progress_->setValue(static_cast<int>(std::clamp(state.progress, 0.0, 1.0) * 1000));
    progress_->setVisible(state.phase == Phase::installing);
    stage_->setText(state.stage);
    stage_->setVisible(state.phase == Phase::installing);
    error_->setText(state.lastError);
    error_->setVisible(!state.lastError.isEmpty());
}

} // namespace quillon
