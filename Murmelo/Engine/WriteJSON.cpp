#include "Murmelo/Engine/WriteJSON.h"

namespace murmelo {

ResultWriting::Outcome WriteJSON::write(const TranscriptionResult &result, const std::string &fileName,
                                        const std::optional<nlohmann::json> &) {
    try {
        const auto path = target(fileName, ".json");
        // Every object keeps its keys in field order, at every level, not in alphabetical order.
        const nlohmann::ordered_json encoded = result;
        writeAtomically(path, encoded.dump(2));
        return fileUrl(path);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace murmelo
