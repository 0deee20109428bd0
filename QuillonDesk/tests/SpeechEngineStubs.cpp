/*
 * Sets up a speech engine as an installation would leave it, so tests can drive the engine's real
 * service. It writes a fake python that runs the real engine scripts against stub packages, and it
 * also writes the ready marker and a placeholder helper script.
 */
#include "SpeechEngineStubs.h"

#include "testing/ProjectPaths.h"

#include <filesystem>
#include <fstream>

namespace quillon::tests {

std::string SpeechEngineStubs::pythonBody() {
    const auto stubs = testsupport::projectRoot() / "QuillonDesk" / "tests" / "speech-engine-stubs";
    // In the quiet scenario the fake python exits 0 at once. Otherwise exec replaces the shell
    // with the real python3, with the stubs first on the path.
    return "if [ \"$SCENARIO\" = quiet ]; then exit 0; fi\n"
           "export PYTHONPATH='" + stubs.string() + "' PYTHONDONTWRITEBYTECODE=1\n"
           "export STUB_SCENARIO=\"$SCENARIO\" STUB_LOG=\"$STATE/stub.log\"\n"
           "exec /usr/bin/python3 \"$@\"\n";
}

std::unique_ptr<testsupport::FakeProgram> SpeechEngineStubs::markInstalled(const SpeechEngineService &service) {
    auto python = std::make_unique<testsupport::FakeProgram>(std::filesystem::path(service.pythonPath().toStdString()),
                                                             pythonBody());
    std::ofstream(service.readyMarkerPath().toStdString()) << "ready\n";
    // This content is only a placeholder: the synthesis test expects the service to overwrite the
    // helper with its own script text before each run.
    std::ofstream(service.helperPath().toStdString()) << "# written again before every run\n";
    return python;
}

} // namespace quillon::tests
