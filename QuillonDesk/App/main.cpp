#include "QuillonDesk/Views/MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));

    quillon::MainWindow window;
    window.show();
    return QApplication::exec();
}
