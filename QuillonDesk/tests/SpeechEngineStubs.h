#pragma once

#include "QuillonDesk/Speech/SpeechEngineService.h"

#include "testing/FakeProgram.h"

#include <memory>
#include <string>

namespace quillon::tests {

/// The neural speech engines as an installation leaves them, with a fake `python` that runs the
/// application's real engine scripts against stand-ins for the engines' Python packages
/// (QuillonDesk/tests/speech-engine-stubs). For any test that drives an engine's real service.
struct SpeechEngineStubs {
    /// The body of the fake python: the stubs on its path, the scenario and call log handed on.
    static std::string pythonBody();
    /// The engine as an installation leaves it: interpreter, script and ready marker.
    static std::unique_ptr<testsupport::FakeProgram> markInstalled(const SpeechEngineService &service);
};

} // namespace quillon::tests
