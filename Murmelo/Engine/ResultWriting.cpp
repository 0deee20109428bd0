/*
 * Shared formatting and file helpers for the result writers: time codes, the subtitle cues built
 * from them, checked target paths, replace-by-rename writes and file URLs. A writer builds its
 * content with formatSegment or formatTiming, resolves its path with target, stores it with
 * writeAtomically and reports fileUrl of that path. Only target and writeAtomically throw, and
 * both throw filesystem_error.
 */
#include "Murmelo/Engine/ResultWriting.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <fstream>
#include <random>
#include <system_error>

namespace murmelo {

std::string ResultWriting::formatTime(float seconds, bool alwaysIncludeHours, const std::string &decimalMarker) const {
    float t = seconds;
    // NaN and negative times have no time code; an hour count beyond any real recording is capped
    // so the integer conversions below stay defined.
    if (!(t >= 0)) t = 0;
    if (t > 1.0e15f) t = 1.0e15f;
    // Example: 3725.5 s gives hours 1, minutes fmod 125.5 / 60 = 2, seconds 5 and milliseconds
    // 500, so "01:02:05,500" with a "," marker.
    const auto hours = static_cast<int64_t>(t / 3600.0f);
    const auto minutes = static_cast<int64_t>(std::fmod(t, 3600.0f) / 60.0f);
    const auto wholeSeconds = static_cast<int64_t>(std::fmod(t, 60.0f));
    const auto milliseconds = static_cast<int64_t>((t - std::floor(t)) * 1000.0f);
    if (!alwaysIncludeHours && hours < 1)
        return fmt::format("{:02d}:{:02d}{}{:03d}", minutes, wholeSeconds, decimalMarker, milliseconds);
    return fmt::format("{:02d}:{:02d}:{:02d}{}{:03d}", hours, minutes, wholeSeconds, decimalMarker, milliseconds);
}

std::string ResultWriting::formatSegment(int64_t index, float start, float end, const std::string &text) const {
    return fmt::format("{}\n{} --> {}\n{}\n\n", index, formatTime(start, true, ","), formatTime(end, true, ","), text);
}

std::string ResultWriting::formatTiming(float start, float end, const std::string &text) const {
    return fmt::format("{} --> {}\n{}\n\n", formatTime(start, false, "."), formatTime(end, false, "."), text);
}

std::filesystem::path ResultWriting::target(const std::string &fileName, const std::string &extension) const {
    // A name counts as plain when it is not empty, not "." or "..", and holds no '/' or NUL. So
    // "../notes" is refused, while "talk" with ".srt" gives outputDir/talk.srt.
    const bool plainName = !fileName.empty() && fileName != "." && fileName != ".." &&
                           fileName.find('/') == std::string::npos && fileName.find('\0') == std::string::npos;
    if (!plainName)
        throw std::filesystem::filesystem_error("The file name must be a plain name inside the output folder",
                                                std::filesystem::path(fileName),
                                                std::make_error_code(std::errc::invalid_argument));
    return std::filesystem::path(outputDir()) / (fileName + extension);
}

void ResultWriting::writeAtomically(const std::filesystem::path &target, const std::string &content) {
    static std::atomic<unsigned> counter{0};
    // The hidden name sits in the target's own folder, so the rename below stays on one file
    // system. The random value and the process-wide counter keep concurrent writes of the same
    // target from sharing a temporary file.
    const auto temporary = target.parent_path() /
                           fmt::format(".{}.{}-{}.tmp", target.filename().string(), std::random_device{}(), counter++);
    {
        // Binary mode keeps the content's bytes as given. The inner scope closes the stream before
        // the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::filesystem::filesystem_error("Cannot create the file", temporary,
                                                    std::make_error_code(std::errc::io_error));
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            // The cleanup's own error is dropped so that the thrown error names the write failure.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::filesystem::filesystem_error("Cannot write the file", temporary,
                                                    std::make_error_code(std::errc::io_error));
        }
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing target file instead of failing on it.
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::filesystem::filesystem_error("Cannot replace the file", target, error);
    }
}

std::string ResultWriting::fileUrl(const std::filesystem::path &path) {
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::string url = "file://";
    for (unsigned char c : absolute) {
        const bool keep = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) url += static_cast<char>(c);
        else url += fmt::format("%{:02X}", c);
    }
    return url;
}

} // namespace murmelo
