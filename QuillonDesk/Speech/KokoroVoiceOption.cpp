/*
 * Holds the fixed list of ten Kokoro voices and the two lookups on it. The default voice is the
 * first entry, and a voice id counts as known only on an exact match against the list.
 */
#include "QuillonDesk/Speech/KokoroVoiceOption.h"

#include <algorithm>

namespace quillon {

// Built once on first call as a function-local static. Later calls return the same vector, so
// references to its entries stay valid.
const std::vector<KokoroVoiceOption> &KokoroVoiceOption::all() {
    // The engine script lists the same names in the same order.
    static const std::vector<KokoroVoiceOption> voices{
        {QStringLiteral("Stina"), QStringLiteral("female \u00B7 expressive")},
        {QStringLiteral("Bj\u00F6rn"), QStringLiteral("male \u00B7 deepest")},
        {QStringLiteral("Alice"), QStringLiteral("female \u00B7 calm")},
        {QStringLiteral("Lars"), QStringLiteral("male")},
        {QStringLiteral("Elsa"), QStringLiteral("female")},
        {QStringLiteral("Nils"), QStringLiteral("male")},
        {QStringLiteral("Ebba"), QStringLiteral("female")},
        {QStringLiteral("Anton"), QStringLiteral("male")},
        {QStringLiteral("Greta"), QStringLiteral("female \u00B7 Scanian accent")},
        {QStringLiteral("Oskar"), QStringLiteral("male")},
    };
    return voices;
}

const QString &KokoroVoiceOption::defaultVoiceID() { return all().front().id; }

bool KokoroVoiceOption::isKnown(const QString &id) {
    // Compares with QString equality, so "stina" is not known.
    return std::any_of(all().begin(), all().end(), [&](const KokoroVoiceOption &voice) { return voice.id == id; });
}

} // namespace quillon
