/*
 * Builds the folder set from the application data root and Qt's temporary folder, and derives
 * fixed paths beneath the data root.
 */
#include "QuillonDesk/App/AppPaths.h"

#include "QuillonDesk/Services/ApplicationFolders.h"

#include <QDir>

namespace quillon {

AppPaths AppPaths::standard() {
    AppPaths paths;
    paths.dataRoot = ApplicationFolders::dataRoot();
    paths.temporaryRoot = QDir::tempPath();
    return paths;
}

// QDir::filePath joins with one separator, so a data root of "/d" gives "/d/transcripts.json".
QString AppPaths::storePath() const { return QDir(dataRoot).filePath(QStringLiteral("transcripts.json")); }

QString AppPaths::mediaDirectory() const { return QDir(dataRoot).filePath(QStringLiteral("Media")); }

QString AppPaths::recoverableRecordingsDirectory() const {
    return QDir(dataRoot).filePath(QStringLiteral("Recoverable Live Recordings"));
}

} // namespace quillon
