/*
 * Writes a result as WebVTT: the header, then each cue's timing and text from forEachCue, written
 * to the target file in one step.
 */
#include "Murmelo/Engine/WriteVTT.h"

namespace murmelo {

ResultWriting::Outcome WriteVTT::write(const TranscriptionResult &result, const std::string &fileName,
                                       const std::optional<nlohmann::json> &) {
    try {
        const auto path = target(fileName, ".vtt");
        std::string content = "WEBVTT\n\n";
        forEachCue(result, [&](float start, float end, const std::string &text) {
            content += formatTiming(start, end, text);
        });
        writeAtomically(path, content);
        return fileUrl(path);
    } catch (...) {
        // Failures come back inside the outcome instead of propagating.
        return std::current_exception();
    }
}

} // namespace murmelo
