/*
 * Writes a result as SubRip: each cue from forEachCue is formatted with a running number, and the
 * whole text goes to the target file in one write.
 */
#include "Murmelo/Engine/WriteSRT.h"

namespace murmelo {

ResultWriting::Outcome WriteSRT::write(const TranscriptionResult &result, const std::string &fileName,
                                       const std::optional<nlohmann::json> &) {
    try {
        const auto path = target(fileName, ".srt");
        std::string content;
        int64_t index = 1;
        forEachCue(result, [&](float start, float end, const std::string &text) {
            content += formatSegment(index++, start, end, text);
        });
        writeAtomically(path, content);
        return fileUrl(path);
    } catch (...) {
        // Any failure, including one from target or the write, is returned as the outcome rather
        // than thrown; the options argument is ignored.
        return std::current_exception();
    }
}

} // namespace murmelo
