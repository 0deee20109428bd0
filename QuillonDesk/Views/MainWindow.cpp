#include "QuillonDesk/Views/MainWindow.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/MenuCommands.h"
#include "QuillonDesk/Settings/SettingsView.h"
#include "QuillonDesk/Sheets/ProofreadingSheet.h"
#include "QuillonDesk/Sheets/SpeechAudioExportSheet.h"
#include "QuillonDesk/Sheets/SummarySheet.h"
#include "QuillonDesk/Views/DetailColumn.h"
#include "QuillonDesk/Views/SettingsWindow.h"
#include "QuillonDesk/Views/SidebarView.h"
#include "QuillonDesk/Views/ToolbarContentView.h"
#include "QuillonDesk/Views/TranscriptFileDocument.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include <exception>

namespace quillon {

MainWindow::MainWindow(AppModel &model, std::function<LocalAIAvailability()> systemModelAvailability, QWidget *parent)
    : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quillon"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);

    commands_ = new MenuCommands(model_, this);
    commands_->install(menuBar());
    connect(commands_, &MenuCommands::settingsRequested, this, &MainWindow::openSettings);

    auto *toolbar = new QToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setEnabled(false);
    toolbarContent_ = new ToolbarContentView(model_, systemModelAvailability);
    toolbarContent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(toolbarContent_);
    connect(toolbarContent_, &ToolbarContentView::settingsRequested, this, &MainWindow::openSettings);
    addToolBar(Qt::TopToolBarArea, toolbar);
    setContextMenuPolicy(Qt::NoContextMenu);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("mainSplitter"));
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new SidebarView(model_);
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    detail_ = new DetailColumn(model_);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarDefaultWidth, defaultWidth - sidebarDefaultWidth});
    setCentralWidget(splitter_);

    summarySheet_ = new SheetSlot(model_, SheetSlot::Kind::summary, this);
    speechAudioExportSheet_ = new SheetSlot(model_, SheetSlot::Kind::speechAudioExport, this);
    proofreadingSheet_ = new SheetSlot(model_, SheetSlot::Kind::proofreading, this);
    // A window of its own, not a child of this one: the sheets are modal to this window, and they
    // send the user to the settings. It never keeps the application running by itself.
    settings_ = std::make_unique<SettingsWindow>();
    settings_->setAttribute(Qt::WA_QuitOnClose, false);
    summarySheet_->setContentFactory([systemModelAvailability](AppModel &model, const QUuid &id) -> QWidget * {
        return new SummarySheet(model, id, model.selectedSummaryStyle(), systemModelAvailability);
    });
    speechAudioExportSheet_->setContentFactory(
        [](AppModel &model, const QUuid &id) -> QWidget * { return new SpeechAudioExportSheet(model, id); });
    proofreadingSheet_->setContentFactory([systemModelAvailability](AppModel &model, const QUuid &id) -> QWidget * {
        return new ProofreadingSheet(model, id, systemModelAvailability);
    });
    settings_->setContent(new SettingsView(model_, systemModelAvailability));
    // The sheets send the user to the settings for their models: Ctrl+, works over them as well.
    for (SheetSlot *slot : {summarySheet_, speechAudioExportSheet_, proofreadingSheet_})
        slot->keepCommandAvailable(commands_->openSettings());

    // The dialogs are modal and run their own event loop: they open once the change that asked for
    // them has been delivered everywhere.
    connect(&model_, &AppModel::importerPresentedChanged, this, [this] {
        if (model_.isImporterPresented())
            QTimer::singleShot(0, this, &MainWindow::presentImporter);
    });
    connect(&model_, &AppModel::exportPresentedChanged, this, [this] {
        if (model_.isExportPresented())
            QTimer::singleShot(0, this, &MainWindow::presentExporter);
    });
    connect(&model_, &AppModel::statusChanged, this, &MainWindow::followStatus);
    connect(&model_, &AppModel::exportFailed, this, &MainWindow::showExportFailure);
    followStatus();
}

MainWindow::~MainWindow() = default;

SheetSlot *MainWindow::sheetSlot(SheetSlot::Kind kind) const {
    switch (kind) {
    case SheetSlot::Kind::summary: return summarySheet_;
    case SheetSlot::Kind::speechAudioExport: return speechAudioExportSheet_;
    case SheetSlot::Kind::proofreading: return proofreadingSheet_;
    }
    return nullptr;
}

void MainWindow::openSettings() {
    // Each opening starts on General; a window already open keeps the tab the user is on.
    if (!settings_->isVisible())
        if (auto *view = qobject_cast<SettingsView *>(settings_->content()))
            view->setSelectedTab(SettingsTab::general);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

QStringList MainWindow::mediaNameFilters() {
    QStringList patterns;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
            for (const QString &pattern : type.globPatterns())
                if (!patterns.contains(pattern))
                    patterns << pattern;
    patterns.sort();
    return {QStringLiteral("Audio and video (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

void MainWindow::presentImporter() {
    if (importerOpen_ || !model_.isImporterPresented())
        return;
    importerOpen_ = true;
    const QStringList files = model_.fileChooser().chooseFilesToOpen(
        {QStringLiteral("Import Audio or Video"), QStringLiteral("Choose audio or video files to transcribe."),
         QStringLiteral("Import"), mediaNameFilters()});
    importerOpen_ = false;
    model_.setImporterPresented(false);
    model_.importFiles(files);
}

void MainWindow::presentExporter() {
    if (exporterOpen_ || !model_.isExportPresented())
        return;
    const std::optional<TranscriptDocument> selected = model_.selectedDocument();
    if (!selected) {
        // Nothing to write: the dialog is not shown.
        model_.setExportPresented(false);
        return;
    }
    exporterOpen_ = true;
    const TranscriptFileDocument file{*selected, model_.exportFormat()};
    const std::optional<QString> destination = model_.fileChooser().chooseFileToSave(
        {QStringLiteral("Export Transcript"), QString(), QStringLiteral("Export"),
         TranscriptFileDocument::defaultExportFilename(selected, file.format),
         TranscriptFileDocument::fileExtension(file.format)});
    exporterOpen_ = false;
    model_.setExportPresented(false);
    if (!destination)
        return;
    try {
        file.write(*destination);
    } catch (const std::exception &error) {
        // A file that could not be written is reported, never passed over in silence.
        emit model_.exportFailed(QStringLiteral("The transcript could not be exported: ") +
                                 QString::fromUtf8(error.what()));
    }
}

QString MainWindow::failureMessage(const AppStatus &status) {
    return status.isFailed() ? status.message : QStringLiteral("An unexpected error occurred.");
}

void MainWindow::followStatus() {
    // A failure stays shown until the user dismisses it: what another road writes into the status
    // afterwards (progress, its own end) never takes it away unread.
    const AppStatus &status = model_.status();
    if (!status.isFailed())
        return;
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillon"), QString(), QMessageBox::NoButton,
                                 this);
        alert_->setObjectName(QStringLiteral("failureAlert"));
        // The failure's text is shown exactly as written, never read as markup.
        alert_->setTextFormat(Qt::PlainText);
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *ok = alert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        ok->setObjectName(QStringLiteral("failureAlertOK"));
        connect(alert_, &QMessageBox::finished, this, [this] {
            // Read: the failure is over. A status another road wrote since stays as it is.
            if (model_.status().isFailed())
                model_.setStatus(AppStatus::idle());
        });
        alert_->open();
    }
    alert_->setText(failureMessage(status));
}

void MainWindow::showExportFailure(const QString &message) {
    if (!exportAlert_) {
        exportAlert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillon"), QString(),
                                       QMessageBox::NoButton, this);
        exportAlert_->setObjectName(QStringLiteral("exportFailureAlert"));
        // The reason comes from the file system and the title from the user: shown as written.
        exportAlert_->setTextFormat(Qt::PlainText);
        exportAlert_->setAttribute(Qt::WA_DeleteOnClose);
        exportAlert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)
            ->setObjectName(QStringLiteral("exportFailureAlertOK"));
        exportAlert_->open();
    }
    exportAlert_->setText(message);
}

} // namespace quillon
