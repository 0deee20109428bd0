#pragma once

#include <QString>

namespace quillon {

/// One installed system voice as the speech export offers it.
struct SpeechVoiceOption {
    QString id;       ///< the voice identifier
    QString name;     ///< the voice's name as the system gives it
    QString language; ///< the voice's language tag as the system gives it, such as "sv" or "en-gb"
    int qualityRank = 1; ///< 1 default, 2 enhanced, 3 premium; higher is better
    QString gender;   ///< "female", "male" or "neutral"

    bool operator==(const SpeechVoiceOption &) const = default;

    /// The name, the English name of the language and the gender, joined by " · ",
    /// e.g. "Swedish · Swedish · male".
    QString displayName() const;
};

} // namespace quillon
