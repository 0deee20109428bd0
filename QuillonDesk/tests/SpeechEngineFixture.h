#pragma once

#include "QuillonDesk/Speech/SpeechEngineEnvironment.h"
#include "QuillonDesk/Speech/SpeechEngineService.h"

#include "testing/FakeProgram.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace quillon::tests {

/// The neural engines in a temporary data folder, with a fake `uv` and a fake `python` that runs
/// the application's real engine scripts against stand-ins for the engines' Python packages
/// (QuillonDesk/tests/speech-engine-stubs). No test reaches beyond this machine.
///
/// Scenarios: uv "fail-venv" (30 lines of output, then status 1), "fail-pip", "linger-pip";
/// python "quiet" (exits 0 without running anything), and the stubs' own ("fail-download",
/// "fail-speak", "skip-output", "linger", "linger-ignoring-stop", "fail-generate").
class SpeechEngineFixture : public ::testing::Test {
protected:
    SpeechEngineFixture();

    /// The engines' folders and addresses, with uv to be fetched from `uvAddress`.
    SpeechEngineEnvironment environment(const QString &uvAddress = QStringLiteral("http://127.0.0.1:9/unused")) const;

    /// The body of the fake uv (also packaged in the loopback release archives).
    std::string uvBody() const;
    /// Puts the fake uv into the engine's bin folder, as a completed bootstrap; `venv` gives the
    /// environment the fake python.
    std::unique_ptr<testsupport::FakeProgram> installUv(const SpeechEngineService &service) const;
    /// Prepares what uv copies as the environment's interpreter (needed when uv is downloaded).
    void prepareInterpreterTemplate(const SpeechEngineService &service) const;
    /// The engine as an installation leaves it: interpreter, script and ready marker.
    std::unique_ptr<testsupport::FakeProgram> markInstalled(const SpeechEngineService &service) const;
    void setPythonScenario(const SpeechEngineService &service, const std::string &scenario) const;

    /// What the stand-in packages recorded, one JSON object per call.
    std::vector<nlohmann::json> stubCalls(const SpeechEngineService &service, const std::string &call = {}) const;
    static std::string readFile(const std::filesystem::path &path);
    static std::filesystem::path pathOf(const QString &path) { return std::filesystem::path(path.toStdString()); }
    bool temporaryFolderIsEmpty() const;

    testsupport::TemporaryDirectory dir{"quillon-engines"};
};

} // namespace quillon::tests
