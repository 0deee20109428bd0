#pragma once

#include <QString>

#include <stdexcept>

namespace quillon {

/// Why an audio export failed; `what()` (and `errorDescription()`) is the sentence the user reads.
class AudioExportError : public std::runtime_error {
public:
    enum class Kind { voiceUnavailable, exportFailed, missingSource, emptyTranscript, noVoices, synthesisFailed, exportRunning };

    static AudioExportError voiceUnavailable(const QString &speakerLabel);
    static AudioExportError exportFailed(const QString &detail);
    static AudioExportError missingSource();
    static AudioExportError emptyTranscript();
    static AudioExportError noVoices();
    static AudioExportError synthesisFailed();
    /// The service writes one file at a time: another export was asked for while these run.
    static AudioExportError originalAudioRunning();
    static AudioExportError speechRunning();

    Kind kind() const { return kind_; }
    /// The speaker label or detail the error carries; empty for the cases without one.
    const QString &payload() const { return payload_; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

private:
    AudioExportError(Kind kind, const QString &payload, const QString &description);

    Kind kind_;
    QString payload_;
};

} // namespace quillon
