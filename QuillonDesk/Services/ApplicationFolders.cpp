/*
 * Builds the application's data folder path: the platform's writable generic data location plus
 * "Quillon".
 */
#include "QuillonDesk/Services/ApplicationFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace quillon {

QString ApplicationFolders::dataRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Quillon");
}

} // namespace quillon
