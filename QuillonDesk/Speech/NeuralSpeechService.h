#pragma once

#include "QuillonDesk/Speech/SpeechEngineService.h"

#include <QMap>
#include <QSet>

namespace quillon {

/// The Chatterbox Multilingual V3 engine: installation in its own folder ("NeuralSpeech") and
/// synthesis of a transcript in one of 23 languages, imitating a voice sample per speaker.
class NeuralSpeechService : public SpeechEngineService {
    Q_OBJECT

public:
    static constexpr int maximumChunkCharacters = 260;
    /// The frames read and written at a time when a voice sample is rewritten as WAV.
    static constexpr int voiceSampleBufferFrames = 8192;

    explicit NeuralSpeechService(SpeechEngineEnvironment environment = SpeechEngineEnvironment::standard(),
                                 QObject *parent = nullptr);

    /// Speaks the transcript in `language` (a locale or language identifier), with the voice
    /// sample of each speaker that has one (`voiceSamples`: speaker label → sample file), and
    /// writes it to `destination` as M4A. Blocks. Throws NeuralSpeechError, AudioExportError,
    /// CancellationError or a file error.
    virtual void exportSpeech(const TranscriptDocument &document, const QString &language,
                              const QMap<QString, QString> &voiceSamples, const QString &destination,
                              std::stop_token stop = {});

    /// The 23 language codes the engine speaks.
    static const QSet<QString> &supportedLanguageCodes();
    /// The language part of a locale identifier ("sv-SE" → "sv"); the input when it has none.
    static QString languageCode(const QString &identifier);
    /// Rewrites any audio file the media layer reads as a PCM WAV file at `destination`. Throws
    /// NeuralSpeechError::invalidVoiceSample (with the source's file name) or MediaError.
    static void copyVoiceSample(const QString &source, const QString &destination);

    /// The script text written to `helperPath()` before every run.
    static QString scriptText();

protected:
    QString packageRequirement() const override;
    QString script() const override;
    std::exception_ptr notInstalledError() const override;
    QString unsupportedProcessorText() const override;
    std::exception_ptr installFailure(InstallStep step, const QString &detail) const override;
};

} // namespace quillon
