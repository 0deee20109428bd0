#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

/// An executable shell script that stands in for an outside program (llama-cli, uv, python).
///
/// Before its own body runs, the script records the call: its arguments, NUL-separated, in
/// "<path>.calls/<n>.argv" and its environment in "<path>.calls/<n>.env" (n counts from 1), and
/// sets SCENARIO to the content of "<path>.scenario". The scenario lives in a file rather than
/// in an environment variable because callers hand their children an allow-listed environment.
/// The body may use CALL (the call's number) and STATE ("<path>.state", a folder for files the
/// test and the script exchange).
class FakeProgram {
  public:
    FakeProgram(std::filesystem::path path, const std::string &body);

    const std::filesystem::path &path() const { return path_; }
    void setScenario(const std::string &scenario) const;
    /// A file in the state folder, to hand the script data or to see what it did.
    std::filesystem::path stateFile(const std::string &name) const;

    /// The arguments of every call so far, in call order (argv[1...]).
    std::vector<std::vector<std::string>> calls() const;
    /// The environment of call `index` (0-based).
    std::map<std::string, std::string> environment(std::size_t index) const;

    /// The script text for `body`, for tests that package the program (in a release archive).
    static std::string script(const std::string &body);

  private:
    std::filesystem::path path_;
};

} // namespace testsupport
