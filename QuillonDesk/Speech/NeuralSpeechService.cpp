/*
 * Specializes the shared speech engine service for a multilingual engine that imitates per-speaker
 * voice samples. A fixed profile supplies the folder, script and stage texts, and the overrides
 * supply the package requirement, the embedded script and this engine's errors. An export checks
 * the installation, rewrites the script, reduces the language to a code the engine accepts and
 * cuts the transcript into chunks before anything runs. Inside the base class's generate, each
 * voice sample is rewritten as WAV into the work folder. A JSON manifest then pairs each chunk
 * with its language, its optional sample copy and its numbered output file, and speakManifest runs
 * the script and joins the outputs.
 */
#include "QuillonDesk/Speech/NeuralSpeechService.h"

#include "QuillonDesk/Model/LocaleText.h"
#include "QuillonDesk/Speech/AudioExportError.h"
#include "QuillonDesk/Speech/NeuralSpeechError.h"
#include "QuillonDesk/Speech/NeuralSpeechManifest.h"
#include "QuillonDesk/Speech/SpeechAudioChunk.h"
#include "QuillonDesk/Speech/SpeechWorkFolder.h"
#include "platform/media/AudioFile.h"
#include "platform/media/WaveFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <unicode/locid.h>

namespace quillon {

namespace {

// The base class reports the environment step at 0.18, the package step at 0.38 and then the model
// at its own fixed 0.62, so the progress bar only moves forward.
SpeechEngineService::Profile chatterboxProfile() {
    SpeechEngineService::Profile profile;
    profile.folderName = QStringLiteral("NeuralSpeech");
    profile.scriptFileName = QStringLiteral("quillon_chatterbox.py");
    profile.readyMarkerName = QStringLiteral("chatterbox-v3.ready");
    profile.startStage = QStringLiteral("Preparing neural voice engine\u2026");
    profile.environmentStage = QStringLiteral("Installing local Python environment\u2026");
    profile.environmentProgress = 0.18;
    profile.packageStage = QStringLiteral("Installing the Chatterbox engine\u2026");
    profile.packageProgress = 0.38;
    profile.modelStage = QStringLiteral("Downloading Chatterbox Multilingual V3\u2026");
    profile.readyStage = QStringLiteral("Chatterbox V3 is ready");
    profile.checkUvAfterUnpack = true;
    profile.workFolderPrefix = QStringLiteral("Quillon-neural-speech-");
    profile.generationStartStage = QStringLiteral("Starting Chatterbox V3\u2026");
    profile.generationRunStage = QStringLiteral("Creating natural speech locally\u2026");
    return profile;
}

/// The engine's source at the commit this application was made with.
constexpr const char *chatterboxArchivePath =
    "/resemble-ai/chatterbox/archive/5de7a54aa4e5e2baadb0182dde554908b48b85c2.tar.gz";

} // namespace

NeuralSpeechService::NeuralSpeechService(SpeechEngineEnvironment environment, QObject *parent)
    : SpeechEngineService(chatterboxProfile(), std::move(environment), parent) {}

void NeuralSpeechService::exportSpeech(const TranscriptDocument &document, const QString &language,
                                       const QMap<QString, QString> &voiceSamples, const QString &destination,
                                       std::stop_token stop) {
    // This is checked before anything touches disk; writeScript then refreshes the script, so a
    // run always uses the text built into this application, even over an older installed copy.
    if (!isInstalled()) throw NeuralSpeechError::notInstalled();
    writeScript();
    const QString code = languageCode(language);
    // The check uses the reduced code, so "sv-SE" and "sv_SE" both pass as "sv".
    if (!supportedLanguageCodes().contains(code)) {
        throw NeuralSpeechError::unsupportedLanguage(LocaleText::englishLanguageName(document.languageCode));
    }
    // Chunks are made before generate creates a work folder, so an empty transcript fails without
    // creating one.
    const auto chunks = SpeechAudioChunk::makeChunks(document.segments, maximumChunkCharacters);
    if (chunks.empty()) throw AudioExportError::emptyTranscript();

    generate(
        [&](const SpeechWorkFolder &folder, std::stop_token token) {
            std::vector<std::filesystem::path> outputs;
            // Output names are fixed per chunk index up front, so the manifest, the existence
            // check and the join all use the same ordered list.
            for (std::size_t index = 0; index < chunks.size(); ++index) outputs.push_back(folder.numberedFile(index, "wav"));

            // Every sample is checked by rewriting it, also those of speakers without text.
            QMap<QString, QString> copies;
            // Each sample's copy is named by how many were copied before it (voice-0, voice-1, …);
            // map keys are unique, so the names never collide.
            for (auto sample = voiceSamples.begin(); sample != voiceSamples.end(); ++sample) {
                const auto copy = folder.file(QStringLiteral("voice-%1.wav").arg(copies.size()));
                try {
                    copyVoiceSample(sample.value(), QString::fromStdString(copy.string()));
                } catch (...) {
                    throw NeuralSpeechError::invalidVoiceSample(sample.key());
                }
                copies.insert(sample.key(), QString::fromStdString(copy.string()));
            }

            NeuralSpeechManifest manifest;
            for (std::size_t index = 0; index < chunks.size(); ++index) {
                // Chunks look up their sample by the exact speaker label, and a chunk with no
                // matching sample gets an empty voice entry.
                const auto copy = copies.find(chunks[index].speaker);
                manifest.items.push_back({chunks[index].text, code,
                                          copy == copies.end() ? std::nullopt : std::optional<QString>(copy.value()),
                                          QString::fromStdString(outputs[index].string())});
            }
            const auto manifestPath = folder.file(QStringLiteral("manifest.json"));
            // The manifest is written atomically before the child starts, so the script never
            // reads a half-written file.
            writeAtomically(QString::fromStdString(manifestPath.string()), QByteArray::fromStdString(nlohmann::json(manifest).dump()));
            speakManifest(
                manifestPath, outputs, destination,
                [](const QString &tail) { return std::make_exception_ptr(NeuralSpeechError::generationFailed(tail)); },
                std::make_exception_ptr(NeuralSpeechError::missingOutput()), token);
        },
        stop);
}

const QSet<QString> &NeuralSpeechService::supportedLanguageCodes() {
    static const QSet<QString> codes{"ar", "da", "de", "el", "en", "es", "fi", "fr", "he", "hi", "it", "ja",
                                     "ko", "ms", "nl", "no", "pl", "pt", "ru", "sv", "sw", "tr", "zh"};
    return codes;
}

// ICU wants hyphens, so "sv_SE" becomes "sv-SE" and yields "sv". When parsing fails or gives no
// language part, the identifier comes back unchanged.
QString NeuralSpeechService::languageCode(const QString &identifier) {
    UErrorCode status = U_ZERO_ERROR;
    QString tag = identifier;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const icu::Locale locale = icu::Locale::forLanguageTag(tag.toStdString(), status);
    const QString language = U_SUCCESS(status) ? QString::fromLatin1(locale.getLanguage()) : QString();
    return language.isEmpty() ? identifier : language;
}

void NeuralSpeechService::copyVoiceSample(const QString &source, const QString &destination) {
    const QString name = QFileInfo(source).fileName();
    platform::media::AudioFile reader(std::filesystem::path(source.toStdString()));
    const auto format = reader.processingFormat();
    if (!format.isValid()) throw NeuralSpeechError::invalidVoiceSample(name);
    platform::media::WaveFileWriter writer(std::filesystem::path(destination.toStdString()), format);
    // One reused buffer: a long clip is never held in memory whole.
    platform::media::AudioBuffer buffer(format, voiceSampleBufferFrames);
    // The loop reads until the reported length is reached, and a zero-frame read ends it early, so
    // a file whose length overstates its data cannot spin forever.
    while (reader.position() < reader.length()) {
        if (reader.read(buffer, voiceSampleBufferFrames) == 0) break;
        writer.write(buffer);
    }
    writer.close();
    // A file with a valid format that yields no frames is still rejected.
    if (writer.framesWritten() == 0) throw NeuralSpeechError::invalidVoiceSample(name);
}

QString NeuralSpeechService::scriptText() {
    QFile file(QStringLiteral(":/speech/quillon_chatterbox.py"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

QString NeuralSpeechService::script() const { return scriptText(); }

QString NeuralSpeechService::packageRequirement() const {
    // The base address comes from the environment, so a test can point the download at a local
    // server, while the archive path stays fixed.
    return environment().codeHostAddress + QString::fromLatin1(chatterboxArchivePath);
}

std::exception_ptr NeuralSpeechService::notInstalledError() const {
    return std::make_exception_ptr(NeuralSpeechError::notInstalled());
}

QString NeuralSpeechService::unsupportedProcessorText() const {
    return QString::fromUtf8(NeuralSpeechError::unsupportedProcessor().what());
}

// Every step's failure becomes the same install error carrying the detail, and the step itself is
// not used.
std::exception_ptr NeuralSpeechService::installFailure(InstallStep, const QString &detail) const {
    return std::make_exception_ptr(NeuralSpeechError::installFailed(detail));
}

} // namespace quillon
