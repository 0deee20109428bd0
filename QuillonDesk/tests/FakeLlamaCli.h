#pragma once

#include "testing/FakeProgram.h"

#include <filesystem>
#include <string>

namespace quillon::tests {

/// A stand-in for llama.cpp's llama-cli, installed where the runtime folder expects it.
///
/// Runs that fetch a model (with --hf-repo) follow the download scenario
/// (`setDownloadScenario`):
///  - "download-now" (the default): leaves the model file below LLAMA_CACHE as a link into a
///    blob folder, as llama.cpp's cache does, and exits 0;
///  - "download": first puts a partial file ("<--hf-file>.downloadInProgress", as large as the
///    state file "partial-size" says, 1000 bytes by default), marks "download-started" (the
///    file holds the run's process id) and waits for `proceed`;
///  - "download-slow-stop": as "download", but after a terminate request marks "terminated" and
///    waits for `proceed` before it exits;
///  - "download-nothing": exits 0 without fetching anything.
/// Other runs follow the scenario (FakeProgram::setScenario):
///  - "" (the default): answers; writes "<prompt>\nAssistant:\n<reply>" to the --output-file,
///    the reply taken from state file "reply-<n>" for its n-th answer, else "reply", else "OK";
///  - "wait": marks "started" (the file holds the run's process id), waits for `proceed`, then
///    answers;
///  - "wait-ignoring-stop": as "wait", but a terminate request changes nothing;
/// and both kinds of run follow
///  - "fail": writes 20 numbered lines with blank lines between them to standard error, exits 1;
///  - "silent-fail": exits 15 without a word.
class FakeLlamaCli : public testsupport::FakeProgram {
  public:
    /// Installs the fake as "build/bin/llama-cli" below `runtimeFolder`, marked as a completed
    /// installation.
    explicit FakeLlamaCli(const std::filesystem::path &runtimeFolder);

    /// The script's text, for release archives that carry the fake.
    static std::string scriptText();
    /// Lets a waiting run go on.
    void proceed() const;
    /// The scenario of runs that fetch a model (--hf-repo), when it differs from that of
    /// generations, so a download and a generation can run side by side.
    void setDownloadScenario(const std::string &scenario) const;
    /// The reply of the n-th answer (1-based), or of every answer without its own.
    void setReply(const std::string &reply, int answer = 0) const;
};

} // namespace quillon::tests
