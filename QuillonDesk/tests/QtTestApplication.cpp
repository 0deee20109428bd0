#include "QtTestApplication.h"

#include <QApplication>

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
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

} // namespace quillon::tests
