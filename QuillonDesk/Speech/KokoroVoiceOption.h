#pragma once

#include <QString>

#include <vector>

namespace quillon {

/// One of the ten preconfigured Swedish voices of the Kokoro engine.
struct KokoroVoiceOption {
    QString id;     ///< the voice name, which the engine takes as it is
    QString detail; ///< a short description shown with the name

    bool operator==(const KokoroVoiceOption &) const = default;

    /// The ten voices in their fixed order ("Stina" first: the default voice).
    static const std::vector<KokoroVoiceOption> &all();
    static const QString &defaultVoiceID();
    /// True when `id` is exactly (case included) one of the ten.
    static bool isKnown(const QString &id);
};

} // namespace quillon
