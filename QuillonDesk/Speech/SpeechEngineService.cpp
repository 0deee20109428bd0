#include "QuillonDesk/Speech/SpeechEngineService.h"

#include "platform/media/AssetExporter.h"

#include <QDir>

#include <stdexcept>

namespace quillon {

SpeechEngineService::SpeechEngineService(Profile profile, SpeechEngineEnvironment environment, QObject *parent)
    : QObject(parent), profile_(std::move(profile)), environment_(std::move(environment)),
      installDirectory_(QDir(environment_.dataFolder).filePath(profile_.folderName)) {}

SpeechEngineService::~SpeechEngineService() = default;

QString SpeechEngineService::binDirectory() const { return QDir(installDirectory_).filePath(QStringLiteral("bin")); }
QString SpeechEngineService::environmentDirectory() const { return QDir(installDirectory_).filePath(QStringLiteral("environment")); }
QString SpeechEngineService::modelCacheDirectory() const { return QDir(installDirectory_).filePath(QStringLiteral("models")); }
QString SpeechEngineService::helperPath() const { return QDir(installDirectory_).filePath(profile_.scriptFileName); }
QString SpeechEngineService::readyMarkerPath() const { return QDir(installDirectory_).filePath(profile_.readyMarkerName); }
QString SpeechEngineService::logPath() const { return QDir(installDirectory_).filePath(QStringLiteral("last-process.log")); }
QString SpeechEngineService::pythonPath() const { return QDir(environmentDirectory()).filePath(QStringLiteral("bin/python")); }

bool SpeechEngineService::isInstalled() const { return false; }
void SpeechEngineService::install(std::stop_token) {}
void SpeechEngineService::cancel() {}
void SpeechEngineService::removeInstallation() {}

std::shared_ptr<NeuralProcessRunner> SpeechEngineService::activeRunner() const {
    std::lock_guard lock(activeMutex_);
    return activeRunner_;
}

std::map<std::string, std::string> SpeechEngineService::childEnvironment() const { return {}; }
QString SpeechEngineService::logTail(const QString &) { return {}; }

} // namespace quillon
