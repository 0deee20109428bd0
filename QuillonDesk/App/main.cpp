#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/Views/SymbolIcon.h"

#include "platform/ml/ProcessAllocator.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    platform::ml::ProcessAllocator::applyModelCallSettings();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    quillon::SymbolIcon::useFallbackTheme();

    quillon::AppModel model(quillon::AppServices::standard());
    // Roads are stopped and every pending store write lands before the process exits.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model, &quillon::AppModel::shutdown);

    quillon::MainWindow window(model);
    window.show();
    return QApplication::exec();
}
