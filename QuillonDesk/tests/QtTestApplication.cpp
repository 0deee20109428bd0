#include "QtTestApplication.h"

#include "QuillonDesk/Services/PlaybackBackend.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace quillon::tests {

QApplication &testApplication() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "QuillonDesk_tests";
    static char *argv[] = {name, nullptr};
    // Never destroyed: Qt must not be torn down by static destructors after the test runner ends.
    static QApplication *application = [] {
        // The player runs on the application's own backend.
        PlaybackBackend::select();
        auto *made = new QApplication(argc, argv);
        // Settings and standard folders of the tests never touch the user's own.
        QStandardPaths::setTestModeEnabled(true);
        static QTemporaryDir settingsFolder;
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("QuillonTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
        return made;
    }();
    return *application;
}

} // namespace quillon::tests
