/*
 * Finds each tool with ChildProcess::findExecutable and runs it. A missing tool, or a run that
 * does not end successfully, becomes a std::runtime_error carrying the exit code and standard
 * error.
 */
#include "testing/MediaTools.h"

#include "platform/process/ChildProcess.h"

#include <stdexcept>

namespace testsupport {

using platform::process::ChildProcess;

bool MediaTools::has(const std::string &tool) { return ChildProcess::findExecutable(tool).has_value(); }

std::string MediaTools::run(const std::string &tool, const std::vector<std::string> &arguments) {
    auto executable = ChildProcess::findExecutable(tool);
    if (!executable) throw std::runtime_error(tool + " is not installed");
    auto result = ChildProcess::run(*executable, arguments);
    if (!result.termination.succeeded()) {
        throw std::runtime_error(tool + " failed (" + std::to_string(result.termination.exitCode) + "): " + result.standardError);
    }
    return result.standardOutput;
}

void MediaTools::sox(const std::vector<std::string> &arguments) { run("sox", arguments); }

void MediaTools::ffmpeg(const std::vector<std::string> &arguments) {
    // -y overwrites existing outputs, and -nostdin keeps ffmpeg from reading standard input.
    std::vector<std::string> all{"-y", "-nostdin", "-loglevel", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    run("ffmpeg", all);
}

void MediaTools::speak(const std::string &text, const std::filesystem::path &wav, const std::string &voice) {
    // The text goes after "--" so that a text beginning with '-' is not read as an option.
    run("espeak-ng", {"-v", voice, "-w", wav.string(), "--", text});
}

nlohmann::json MediaTools::probe(const std::filesystem::path &media) {
    auto output = run("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", media.string()});
    // ffprobe's standard output is parsed as JSON; output that is not JSON makes parse throw.
    return nlohmann::json::parse(output);
}

} // namespace testsupport
