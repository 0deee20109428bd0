/*
 * Builds the production environment from the data folder, the system temporary folder, fixed
 * download addresses and the running processor, and maps that processor to a uv build.
 */
#include "QuillonDesk/Speech/SpeechEngineEnvironment.h"

#include "QuillonDesk/Services/ApplicationFolders.h"

#include <QDir>
#include <QSysInfo>

namespace quillon {

SpeechEngineEnvironment SpeechEngineEnvironment::standard() {
    SpeechEngineEnvironment environment;
    environment.dataFolder = ApplicationFolders::dataRoot();
    environment.temporaryFolder = QDir::tempPath();
    environment.uvReleaseAddress = QStringLiteral("https://github.com/astral-sh/uv/releases/download");
    environment.uvVersion = QStringLiteral("0.5.11");
    environment.codeHostAddress = QStringLiteral("https://github.com");
    environment.processorArchitecture = QSysInfo::currentCpuArchitecture();
    return environment;
}

QString SpeechEngineEnvironment::uvAssetName() const {
    // Only these two architecture names have a build. Any other yields an empty name, which makes
    // isSupportedProcessor false.
    if (processorArchitecture == QLatin1String("x86_64")) return QStringLiteral("uv-x86_64-unknown-linux-gnu.tar.gz");
    if (processorArchitecture == QLatin1String("arm64")) return QStringLiteral("uv-aarch64-unknown-linux-gnu.tar.gz");
    return {};
}

} // namespace quillon
