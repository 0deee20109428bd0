#pragma once

#include <QString>

#include <stdexcept>

namespace quillon {

/// Why the Kokoro Swedish engine could not be installed or could not speak; `what()` is the
/// sentence the user reads.
class KokoroSpeechError : public std::runtime_error {
public:
    enum class Kind { installFailed, generationFailed, notInstalled, missingOutput };

    static KokoroSpeechError installFailed(const QString &detail);
    static KokoroSpeechError generationFailed(const QString &detail);
    static KokoroSpeechError notInstalled();
    static KokoroSpeechError missingOutput();

    Kind kind() const { return kind_; }
    const QString &payload() const { return payload_; }

private:
    KokoroSpeechError(Kind kind, const QString &payload, const QString &description);

    Kind kind_;
    QString payload_;
};

} // namespace quillon
