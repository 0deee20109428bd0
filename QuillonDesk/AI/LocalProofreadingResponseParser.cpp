/*
 * Turns a model's free-form reply into index/text corrections. It strips code fences, cuts out the
 * span from the first '{' to the last '}', and reads its "corrections" array with nlohmann::json.
 * Every shape or range problem, JSON parse errors included, is reported as
 * ProofreadingError::emptyResponse.
 */
#include "QuillonDesk/AI/LocalProofreadingResponseParser.h"

#include "QuillonDesk/AI/ProofreadingError.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace quillon {

std::vector<LocalProofreadingCorrection> LocalProofreadingResponseParser::parse(const QString &reply) {
    QString text = reply;
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    text = text.trimmed();
    // For 'Here: {"corrections":[]} done' only the braced span is kept. A reply with no '{', or
    // with a '}' only before it, has no object.
    const auto first = text.indexOf(QLatin1Char('{'));
    const auto last = text.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < first) throw ProofreadingError::emptyResponse();

    std::vector<LocalProofreadingCorrection> corrections;
    try {
        const auto envelope = nlohmann::json::parse(text.mid(first, last - first + 1).toStdString());
        const auto &list = envelope.at("corrections");
        if (!list.is_array()) throw ProofreadingError::emptyResponse();
        for (const auto &entry : list) {
            const auto &index = entry.at("index");
            const auto &corrected = entry.at("correctedText");
            if (!index.is_number_integer() || !corrected.is_string()) throw ProofreadingError::emptyResponse();
            // The range is checked before get<int>, which would otherwise narrow the value.
            // 3000000000 arrives unsigned and fails the first test; -5 is signed and passes the
            // second.
            const bool fits = index.is_number_unsigned()
                                  ? index.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                                  : index.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                        index.get<std::int64_t>() <= std::numeric_limits<int>::max();
            if (!fits) throw ProofreadingError::emptyResponse();
            corrections.push_back({index.get<int>(), QString::fromStdString(corrected.get<std::string>())});
        }
    } catch (const nlohmann::json::exception &) {
        throw ProofreadingError::emptyResponse();
    }
    return corrections;
}

} // namespace quillon
