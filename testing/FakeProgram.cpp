/*
 * Writes an executable bash script whose prologue records each call's arguments and environment
 * beside it, and reads those records back for the test. The constructor writes the script and
 * creates the calls and state folders. setScenario and stateFile feed the script data through
 * files, and calls() and environment() parse the NUL-separated records the script leaves.
 */
#include "testing/FakeProgram.h"

#include "testing/FileContents.h"

#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Each NUL ends a piece, and a trailing empty piece is dropped when asked. So "a\0b\0" gives {"a",
// "b"} and an empty file gives no pieces, while "\0" still gives one empty argument.
std::vector<std::string> splitAtZero(const std::string &text, bool dropEmptyLast) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty() || !dropEmptyLast) parts.push_back(current);
    return parts;
}

} // namespace

// A worked case of the numbering: with 1.argv and 2.argv already present, creating them fails
// under noclobber and the call takes CALL=3.
std::string FakeProgram::script(const std::string &body) {
    // Bash builtins only, apart from one `env`: every fork shows on a loaded machine. A call
    // takes its number by creating the next free argument file exclusively (noclobber), so calls
    // that overlap never share one.
    return "#!/bin/bash\n"
           "calls=\"$0.calls\"\n"
           "STATE=\"$0.state\"\n"
           "[ -d \"$calls\" ] && [ -d \"$STATE\" ] || /bin/mkdir -p \"$calls\" \"$STATE\"\n"
           "set -C\n"
           "CALL=1\n"
           "until { : > \"$calls/$CALL.argv\"; } 2>/dev/null; do CALL=$((CALL + 1)); done\n"
           "set +C\n"
           "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$calls/$CALL.argv\"\n"
           "/usr/bin/env -0 > \"$calls/$CALL.env\"\n"
           "SCENARIO=\n"
           "[ -e \"$0.scenario\" ] && read -r SCENARIO < \"$0.scenario\"\n" +
           body;
}

FakeProgram::FakeProgram(fs::path path, const std::string &body) : path_(std::move(path)) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << script(body);
    // The owner may read, write and run the script; the group may read and run it.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_directories(stateFile(""));
    fs::create_directories(path_.string() + ".calls");
}

void FakeProgram::setScenario(const std::string &scenario) const {
    std::ofstream(path_.string() + ".scenario", std::ios::binary | std::ios::trunc) << scenario;
}

fs::path FakeProgram::stateFile(const std::string &name) const {
    return fs::path(path_.string() + ".state") / name;
}

std::vector<std::vector<std::string>> FakeProgram::calls() const {
    std::vector<std::vector<std::string>> result;
    const fs::path folder = path_.string() + ".calls";
    // Numbers are read from 1 upward, and the scan stops at the first gap.
    for (int call = 1;; ++call) {
        const auto file = folder / (std::to_string(call) + ".argv");
        if (!fs::exists(file)) break;
        result.push_back(splitAtZero(readFile(file), true));
    }
    return result;
}

std::map<std::string, std::string> FakeProgram::environment(std::size_t index) const {
    const auto file = fs::path(path_.string() + ".calls") / (std::to_string(index + 1) + ".env");
    std::map<std::string, std::string> variables;
    for (const auto &entry : splitAtZero(readFile(file), true)) {
        const auto equals = entry.find('=');
        // The split is at the first '=', so values may themselves hold '='; entries without one
        // are skipped.
        if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return variables;
}

} // namespace testsupport
