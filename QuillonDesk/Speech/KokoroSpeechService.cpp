/*
 * Drives the Kokoro Swedish engine through the shared SpeechEngineService machinery: a profile
 * supplies folder, file and stage texts, and the overrides supply the package, script and error
 * values. exportSpeech cuts the transcript into chunks and writes a manifest with one WAV path per
 * chunk inside the work folder that `generate` provides. It hands that manifest to
 * `speakManifest`, which produces the file at `destination`. Install failures become
 * KokoroSpeechError with a prefix naming the step.
 */
#include "QuillonDesk/Speech/KokoroSpeechService.h"

#include "QuillonDesk/Speech/AudioExportError.h"
#include "QuillonDesk/Speech/KokoroSpeechError.h"
#include "QuillonDesk/Speech/KokoroSpeechManifest.h"
#include "QuillonDesk/Speech/KokoroVoiceOption.h"
#include "QuillonDesk/Speech/SpeechAudioChunk.h"
#include "QuillonDesk/Speech/SpeechWorkFolder.h"

#include <QFile>

namespace quillon {

namespace {

// Names and stage texts the base class uses for installing and running this engine. The ready
// marker name carries the same version as the package pinned in packageRequirement.
SpeechEngineService::Profile kokoroProfile() {
    SpeechEngineService::Profile profile;
    profile.folderName = QStringLiteral("KokoroSpeech");
    profile.scriptFileName = QStringLiteral("quillon_kokoro_sv.py");
    profile.readyMarkerName = QStringLiteral("kokoro-sv-0.1.0.ready");
    profile.extraVariables = {{"SV_NEURAL_G2P", "nst_g2p"}};
    profile.startStage = QStringLiteral("Preparing Swedish voice engine\u2026");
    profile.environmentStage = QStringLiteral("Installing the Kokoro engine\u2026");
    profile.environmentProgress = 0.2;
    profile.modelStage = QStringLiteral("Downloading Swedish model and 10 voices\u2026");
    profile.readyStage = QStringLiteral("Kokoro Swedish is ready");
    profile.checkUvAfterUnpack = false;
    profile.workFolderPrefix = QStringLiteral("Quillon-kokoro-speech-");
    profile.generationStartStage = QStringLiteral("Starting Kokoro Swedish\u2026");
    profile.generationRunStage = QStringLiteral("Creating Swedish speech locally\u2026");
    return profile;
}

/// The requested speed within what the engine takes; anything that is not a number is the slowest.
double clampedSpeed(double speed) {
    // Written as a negated comparison so NaN, which fails every comparison, also lands here: NaN
    // and 0.5 give 0.75, 2.0 gives 1.25, and 1.0 stays 1.0.
    if (!(speed > KokoroSpeechService::minimumSpeed)) return KokoroSpeechService::minimumSpeed;
    return std::min(speed, KokoroSpeechService::maximumSpeed);
}

} // namespace

KokoroSpeechService::KokoroSpeechService(SpeechEngineEnvironment environment, QObject *parent)
    : SpeechEngineService(kokoroProfile(), std::move(environment), parent) {}

void KokoroSpeechService::exportSpeech(const TranscriptDocument &document, const QMap<QString, QString> &voices,
                                       double speed, const QString &destination, std::stop_token stop) {
    // Checked before writing the script, so an uninstalled engine fails without touching its
    // folder.
    if (!isInstalled()) throw KokoroSpeechError::notInstalled();
    writeScript();
    const auto chunks = SpeechAudioChunk::makeChunks(document.segments, maximumChunkCharacters);
    // An empty result means no segment had text to speak.
    if (chunks.empty()) throw AudioExportError::emptyTranscript();

    generate(
        [&](const SpeechWorkFolder &folder, std::stop_token token) {
            // Output paths are collected in chunk order, and the manifest items point at the same
            // files.
            std::vector<std::filesystem::path> outputs;
            KokoroSpeechManifest manifest;
            const double itemSpeed = clampedSpeed(speed);
            for (std::size_t index = 0; index < chunks.size(); ++index) {
                outputs.push_back(folder.numberedFile(index, "wav"));
                // The engine has exactly ten voices: anything else is spoken with the default one.
                QString voice = voices.value(chunks[index].speaker, KokoroVoiceOption::defaultVoiceID());
                // A voice id from the map that is not one of the ten, including one in the wrong
                // case, is replaced as well.
                if (!KokoroVoiceOption::isKnown(voice)) voice = KokoroVoiceOption::defaultVoiceID();
                manifest.items.push_back({chunks[index].text, voice, itemSpeed, QString::fromStdString(outputs.back().string())});
            }
            const auto manifestPath = folder.file(QStringLiteral("manifest.json"));
            writeAtomically(QString::fromStdString(manifestPath.string()), QByteArray::fromStdString(nlohmann::json(manifest).dump()));
            speakManifest(
                manifestPath, outputs, destination,
                [](const QString &tail) {
                    // Wraps the engine's error tail in a generationFailed error, so its what()
                    // carries both prefixes.
                    return std::make_exception_ptr(
                        KokoroSpeechError::generationFailed(QStringLiteral("Kokoro could not create the audio: ") + tail));
                },
                std::make_exception_ptr(KokoroSpeechError::missingOutput()), token);
        },
        stop);
}

QMap<QString, QString> KokoroSpeechService::defaultVoiceAssignments(const QStringList &speakers) {
    QMap<QString, QString> assignments;
    const auto &voices = KokoroVoiceOption::all();
    for (qsizetype index = 0; index < speakers.size(); ++index) {
        // Voices repeat after ten speakers: the eleventh speaker (index 10) gets the first voice
        // again.
        assignments.insert(speakers[index], voices[std::size_t(index) % voices.size()].id);
    }
    return assignments;
}

QString KokoroSpeechService::scriptText() {
    // Read from the Qt resource system, so the script ships inside the application.
    QFile file(QStringLiteral(":/speech/quillon_kokoro_sv.py"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

QString KokoroSpeechService::script() const { return scriptText(); }

QString KokoroSpeechService::packageRequirement() const { return QStringLiteral("kokoro-sv==0.1.0"); }

std::exception_ptr KokoroSpeechService::notInstalledError() const {
    return std::make_exception_ptr(KokoroSpeechError::notInstalled());
}

QString KokoroSpeechService::unsupportedProcessorText() const {
    return QStringLiteral("Kokoro Swedish requires Linux on x86-64 or 64-bit ARM.");
}

std::exception_ptr KokoroSpeechService::installFailure(InstallStep step, const QString &detail) const {
    QString prefix;
    switch (step) {
    case InstallStep::environment: prefix = QStringLiteral("The Kokoro environment could not be installed: "); break;
    case InstallStep::package: prefix = QStringLiteral("The Kokoro engine could not be installed: "); break;
    case InstallStep::unpack: prefix = QStringLiteral("The installation engine could not be unpacked: "); break;
    case InstallStep::model: prefix = QStringLiteral("The Swedish Kokoro model could not be downloaded: "); break;
    // This step gets no prefix, so the message is the detail alone.
    case InstallStep::download: break;
    }
    return std::make_exception_ptr(KokoroSpeechError::installFailed(prefix + detail));
}

} // namespace quillon
