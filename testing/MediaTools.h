#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace testsupport {

/// Runs the command-line media tools (sox, ffmpeg, ffprobe, espeak-ng) that make and check fixtures.
struct MediaTools {
    static bool has(const std::string &tool);
    /// Runs `tool` with `arguments`; throws with the tool's error output when it fails.
    static std::string run(const std::string &tool, const std::vector<std::string> &arguments);

    /// sox with the given arguments, e.g. {"-n", "-r", "16000", "-c", "1", out, "synth", "1", "sine", "440"}.
    static void sox(const std::vector<std::string> &arguments);
    /// ffmpeg -y -loglevel error with the given arguments.
    static void ffmpeg(const std::vector<std::string> &arguments);
    /// espeak-ng speaking `text` into a WAV file.
    static void speak(const std::string &text, const std::filesystem::path &wav, const std::string &voice = "en");
    /// ffprobe's JSON description (format and streams) of a media file.
    static nlohmann::json probe(const std::filesystem::path &media);
};

} // namespace testsupport

/// Skips the current test with a clear message when a command-line tool is missing.
#define QUILLON_REQUIRE_TOOL(tool)                                                                          \
    do {                                                                                                    \
        if (!::testsupport::MediaTools::has(tool))                                                          \
            GTEST_SKIP() << "'" << (tool) << "' is not installed (scripts/setup installs it)";              \
    } while (0)
