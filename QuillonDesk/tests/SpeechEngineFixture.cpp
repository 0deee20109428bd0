/*
 * Sets up speech-engine services in a temporary folder and records what they run, with no real
 * engine or network. It supplies the folders and addresses each service reads, and a shell-script
 * uv whose behaviour depends on `$SCENARIO`. `installUv` writes the interpreter template into
 * `uv.state` first, then places the uv script, then marks the bin folder's staged installation
 * complete, so a service sees a finished bootstrap. `stubCalls` and `setPythonScenario` reach the
 * python side through files named after the service's `pythonPath`.
 */
#include "SpeechEngineFixture.h"

#include "SpeechEngineStubs.h"

#include "QtTestApplication.h"
#include "platform/archive/StagedInstallation.h"

#include <fstream>
#include <sstream>

namespace quillon::tests {

namespace fs = std::filesystem;

// `tmp` is created up front because `fs::is_empty` in `temporaryFolderIsEmpty` throws on a path
// that does not exist.
SpeechEngineFixture::SpeechEngineFixture() {
    testApplication();
    fs::create_directories(dir / "tmp");
}

// Every service built from this environment writes under the fixture's own folder. The
// architecture is fixed to x86_64 so installs go ahead; tests change `processorArchitecture` to
// check the refusal path.
SpeechEngineEnvironment SpeechEngineFixture::environment(const QString &uvAddress) const {
    SpeechEngineEnvironment environment;
    environment.dataFolder = QString::fromStdString((dir / "data" / "Quillon").string());
    environment.temporaryFolder = QString::fromStdString((dir / "tmp").string());
    environment.uvReleaseAddress = uvAddress;
    environment.uvVersion = QStringLiteral("0.5.11");
    environment.codeHostAddress = QStringLiteral("https://code.example");
    environment.processorArchitecture = QStringLiteral("x86_64");
    return environment;
}

std::string SpeechEngineFixture::uvBody() const {
    // The first argument picks the branch, and any other subcommand exits 64. In `venv`, `for
    // last; do :; done` leaves the final argument, the environment folder, in `$last`. `fail-venv`
    // prints 30 numbered lines, each followed by a blank line, so the log tail has something to
    // cut. `linger-pip` uses `exec`, so the pip process itself is the 60-second sleep that
    // cancelling has to end.
    return R"(case "$1" in
venv)
  if [ "$SCENARIO" = fail-venv ]; then
    for i in $(seq 1 30); do echo "venv line $i"; echo; done
    exit 1
  fi
  for last; do :; done
  mkdir -p "$last/bin" && cp "$STATE/python" "$last/bin/python" && chmod 755 "$last/bin/python"
  echo "Using CPython 3.11"
  exit 0;;
pip)
  if [ "$SCENARIO" = fail-pip ]; then echo "pip could not resolve the package" >&2; exit 1; fi
  if [ "$SCENARIO" = linger-pip ]; then exec sleep 60; fi
  echo "Installed 1 package"
  exit 0;;
esac
exit 64
)";
}

// The template is written before the script so the first `venv` call can copy it. Without
// `markComplete`, a service treats the bin folder as an unfinished bootstrap and fetches uv again.
std::unique_ptr<testsupport::FakeProgram> SpeechEngineFixture::installUv(const SpeechEngineService &service) const {
    prepareInterpreterTemplate(service);
    auto uv = std::make_unique<testsupport::FakeProgram>(pathOf(service.binDirectory()) / "uv", uvBody());
    platform::archive::StagedInstallation::markComplete(pathOf(service.binDirectory()));
    return uv;
}

void SpeechEngineFixture::prepareInterpreterTemplate(const SpeechEngineService &service) const {
    const auto state = fs::path(pathOf(service.binDirectory()) / "uv.state");
    fs::create_directories(state);
    std::ofstream(state / "python", std::ios::binary | std::ios::trunc)
        << testsupport::FakeProgram::script(SpeechEngineStubs::pythonBody());
}

std::unique_ptr<testsupport::FakeProgram> SpeechEngineFixture::markInstalled(const SpeechEngineService &service) const {
    return SpeechEngineStubs::markInstalled(service);
}

void SpeechEngineFixture::setPythonScenario(const SpeechEngineService &service, const std::string &scenario) const {
    // The file is truncated, so writing an empty scenario clears an earlier one.
    std::ofstream(service.pythonPath().toStdString() + ".scenario", std::ios::trunc) << scenario;
}

std::vector<nlohmann::json> SpeechEngineFixture::stubCalls(const SpeechEngineService &service, const std::string &call) const {
    std::vector<nlohmann::json> calls;
    // If the stub log does not exist, the stream never reads a line and an empty vector is
    // returned.
    std::ifstream log(service.pythonPath().toStdString() + ".state/stub.log");
    for (std::string line; std::getline(log, line);) {
        // Each line must be a complete JSON object; `parse` throws on a malformed one and fails
        // the test.
        auto entry = nlohmann::json::parse(line);
        // An empty `call` keeps every entry; otherwise only entries whose `"call"` field matches
        // are kept.
        if (call.empty() || entry["call"] == call) calls.push_back(std::move(entry));
    }
    return calls;
}

std::string SpeechEngineFixture::readFile(const fs::path &path) {
    // A missing file reads as an empty string, because the unopened stream delivers no characters.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool SpeechEngineFixture::temporaryFolderIsEmpty() const { return fs::is_empty(dir / "tmp"); }

} // namespace quillon::tests
