#pragma once

#include "Murmelo/Decoding/TranscriptionResult.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace murmelo {

/// Saves a transcription result as one file in a folder. A write never throws: it returns either
/// the written file's location as a "file://" URL or the error that stopped it.
class ResultWriting {
public:
    using Outcome = std::variant<std::string, std::exception_ptr>;

    virtual ~ResultWriting() = default;

    virtual const std::string &outputDir() const = 0;

    /// `fileName` is the name without its extension; it must be one plain file name (no folder
    /// separator, not "." or ".."), so the file always lands inside `outputDir`.
    virtual Outcome write(const TranscriptionResult &result, const std::string &fileName,
                          const std::optional<nlohmann::json> &options = std::nullopt) = 0;

    /// Time code "MM:SS<marker>mmm", or "HH:MM:SS<marker>mmm" from one hour on or when hours are
    /// forced. Computed in single precision with truncated milliseconds, so 2.3 s reads 02.299.
    /// Times that are negative or not a number read as 0; the marker is inserted literally.
    virtual std::string formatTime(float seconds, bool alwaysIncludeHours, const std::string &decimalMarker) const;

    /// One SubRip cue: index, time range with hours and ",", text, blank line.
    std::string formatSegment(int64_t index, float start, float end, const std::string &text) const;
    /// One WebVTT cue: time range with "." and hours only when needed, text, blank line.
    std::string formatTiming(float start, float end, const std::string &text) const;

    static bool succeeded(const Outcome &outcome) { return std::holds_alternative<std::string>(outcome); }

protected:
    /// outputDir/(fileName + extension) after checking that the name stays inside the folder.
    std::filesystem::path target(const std::string &fileName, const std::string &extension) const;
    /// Writes through a temporary file in the same folder that then replaces the target, so a
    /// failed write never leaves a half-written file behind.
    static void writeAtomically(const std::filesystem::path &target, const std::string &content);
    /// The absolute "file://" URL of a path, with unsafe characters percent-encoded.
    static std::string fileUrl(const std::filesystem::path &path);
    /// The cue walk shared by the subtitle writers: one cue per word where a segment has words,
    /// otherwise one cue for the segment.
    template <typename Cue> static void forEachCue(const TranscriptionResult &result, Cue &&cue) {
        for (const auto &segment : result.segments()) {
            if (segment.words && !segment.words->empty()) {
                for (const auto &word : *segment.words) cue(word.start, word.end, word.word);
            } else {
                cue(segment.start, segment.end, segment.text);
            }
        }
    }
};

} // namespace murmelo
