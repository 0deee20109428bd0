#include "QuillonDesk/App/DesktopApplication.h"

#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillon {

DesktopApplication::DesktopApplication(int &argc, char **argv) : application_(argc, argv) {
    // The names pick the settings file and the data folder: set before anything uses them.
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    SymbolIcon::useFallbackTheme();
    model_ = std::make_unique<AppModel>(AppServices::standard());
    window_ = std::make_unique<MainWindow>(*model_);
    QObject::connect(&application_, &QCoreApplication::aboutToQuit, model_.get(), [this] {
        // The user asked to quit: the window goes at once (the window system is told before the
        // wait below), and the roads are stopped and every pending store write lands before the
        // process exits.
        window_->hide();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        model_->shutdown();
    });
}

DesktopApplication::~DesktopApplication() {
    window_.reset();
    model_.reset();
}

int DesktopApplication::exec() {
    window_->show();
    return QApplication::exec();
}

void DesktopApplication::endProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace quillon
