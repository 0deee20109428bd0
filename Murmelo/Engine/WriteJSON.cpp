#include "Murmelo/Engine/WriteJSON.h"

namespace murmelo {

ResultWriting::Outcome WriteJSON::write(const TranscriptionResult &result, const std::string &fileName,
                                        const std::optional<nlohmann::json> &) {
    try {
        const auto path = target(fileName, ".json");
        const nlohmann::json encoded = result;
        // Keep the result's own field order at the top level rather than alphabetical order.
        nlohmann::ordered_json ordered;
        for (const char *key : {"text", "segments", "language", "timings", "seekTime"})
            if (encoded.contains(key)) ordered[key] = encoded.at(key);
        writeAtomically(path, ordered.dump(2));
        return fileUrl(path);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace murmelo
