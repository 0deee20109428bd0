#pragma once

#include "QuillonDesk/Speech/SpeechEngineService.h"

#include <QMap>

namespace quillon {

/// The Kokoro Swedish engine: installation in its own folder ("KokoroSpeech") and synthesis of a
/// transcript with one of ten Swedish voices per speaker.
class KokoroSpeechService : public SpeechEngineService {
    Q_OBJECT

public:
    static constexpr int maximumChunkCharacters = 260;
    static constexpr double minimumSpeed = 0.75;
    static constexpr double maximumSpeed = 1.25;

    explicit KokoroSpeechService(SpeechEngineEnvironment environment = SpeechEngineEnvironment::standard(),
                                 QObject *parent = nullptr);

    /// Speaks the transcript (`voices`: speaker label → Kokoro voice id; unknown or missing voices
    /// become "Stina") at `speed` (clamped to 0.75…1.25) and writes it to `destination` as M4A.
    /// Blocks. Throws KokoroSpeechError, AudioExportError, CancellationError or a file error.
    virtual void exportSpeech(const TranscriptDocument &document, const QMap<QString, QString> &voices, double speed,
                              const QString &destination, std::stop_token stop = {});

    /// Speaker i gets voice i modulo 10 of KokoroVoiceOption::all().
    static QMap<QString, QString> defaultVoiceAssignments(const QStringList &speakers);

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
