#include "QuillonDesk/App/DesktopApplication.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/App/AppPaths.h"
#include "QuillonDesk/App/DataFolderLock.h"
#include "QuillonDesk/App/QuitSequence.h"
#include "QuillonDesk/App/QuitSignals.h"
#include "QuillonDesk/Services/PlaybackBackend.h"
#include "QuillonDesk/Services/SoundOutputWatch.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillon {

namespace {

/// What must be settled before Qt's application object exists; returns `argc` for it.
int &beforeQt(int &argc) {
    PlaybackBackend::select();
    return argc;
}

} // namespace

DesktopApplication::DesktopApplication(int &argc, char **argv, std::function<AppServices()> services)
    : application_(beforeQt(argc), argv) {
    // The names pick the settings file and the data folder: set before anything uses them.
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    SymbolIcon::useFallbackTheme();
    // Before any sound output: the watch must be the first to use the sound server's connection.
    SoundOutputWatch::instance();
    // Before anything reads or writes the data folder.
    if (!lockDataFolder())
        return;
    model_ = std::make_unique<AppModel>(services());
    // This copy holds the folder and has started nothing yet: what runs left there belongs to a
    // copy that ended without cleaning up.
    model_->localLanguageModelService().removeFilesOfEndedRuns();
    window_ = std::make_unique<MainWindow>(*model_);
    quitSequence_ = std::make_unique<QuitSequence>(*model_, *window_);
    quitSignals_ = std::make_unique<QuitSignals>([this] { quitSequence_->request(); });
    QObject::connect(&application_, &QCoreApplication::aboutToQuit, model_.get(), [this] {
        // A quit that did not close the main window first (the quit sequence has already done
        // this otherwise): the window goes, the roads stop and every pending store write lands
        // before the process exits.
        window_->hide();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        model_->shutdown();
    });
}

DesktopApplication::~DesktopApplication() {
    quitSignals_.reset();
    quitSequence_.reset();
    window_.reset();
    model_.reset();
    // Every write has landed: another copy may start now.
    dataFolderLock_.reset();
}

bool DesktopApplication::lockDataFolder() {
    const QString folder = AppPaths::standard().dataRoot;
    QDir().mkpath(folder);
    dataFolderLock_ = std::make_unique<DataFolderLock>(QDir(folder).filePath(QString::fromLatin1(lockFileName)));
    // Without the lock nothing would keep a second copy out, and each would undo the other's work:
    // a folder that takes none is no folder to start on.
    return dataFolderLock_->outcome() == DataFolderLock::Outcome::held;
}

int DesktopApplication::exec() {
    if (!holdsDataFolder()) {
        refuseStart();
        return EXIT_FAILURE;
    }
    window_->show();
    return QApplication::exec();
}

void DesktopApplication::refuseStart() {
    QMessageBox message(QMessageBox::Information, QStringLiteral("Quillon"), QStringLiteral("Quillon is already running."));
    QString name = QStringLiteral("alreadyRunning");
    if (dataFolderLock_->outcome() != DataFolderLock::Outcome::heldElsewhere) {
        name = QStringLiteral("dataFolderLockFailure");
        message.setIcon(QMessageBox::Critical);
        // The folder and the system's reason are shown as written.
        message.setTextFormat(Qt::PlainText);
        message.setText(QStringLiteral("Quillon could not lock its data folder %1: %2.")
                            .arg(QDir::toNativeSeparators(AppPaths::standard().dataRoot), dataFolderLock_->reason()));
        message.setInformativeText(QStringLiteral("The lock keeps a second copy of Quillon from changing the same "
                                                  "transcripts at the same time, so Quillon does not start without "
                                                  "it. Make sure you may open the folder, then start Quillon again."));
    }
    message.setObjectName(name + QStringLiteral("Message"));
    message.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)->setObjectName(name + QStringLiteral("OK"));
    message.exec();
}

void DesktopApplication::endProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace quillon
