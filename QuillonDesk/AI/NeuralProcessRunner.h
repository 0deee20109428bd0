#pragma once

#include "platform/process/ChildProcess.h"

#include <stop_token>

namespace quillon {

/// The one object through which the application runs an outside program as a child process and
/// waits for its end. The owner configures the program (argument vector, allow-listed
/// environment, output files) when making the runner; the runner adds the wait, the hand-back
/// of the status and a cancel that sends the program one terminate request and, when it has not
/// ended a grace later, kills its process group (`ChildProcess::terminationGrace`), so that no
/// program holds a cancelled run or the application's quit. The program ends with the
/// application, however the application ends.
///
/// A runner serves exactly one run. `run` and `runWithCancellation` block the calling (worker)
/// thread; `cancel` may come from any thread at any time, also before the launch, in which case
/// the program never starts.
class NeuralProcessRunner final {
  public:
    using Launch = platform::process::ChildProcess::Launch;

    explicit NeuralProcessRunner(Launch launch);
    NeuralProcessRunner(const NeuralProcessRunner &) = delete;
    NeuralProcessRunner &operator=(const NeuralProcessRunner &) = delete;

    /// Launches the program and blocks until it ends. Returns its exit code, or the number of
    /// the signal that ended it (15 after `cancel`, unless the program handles the signal; 9 when
    /// it was still running a grace later).
    /// Throws platform::process::ProcessError when it cannot be launched, and
    /// ventrix::CancellationError when the runner was cancelled before the launch.
    int run();

    /// `run`, with `cancel` called as soon as a stop is requested on `stop` (at once when it
    /// already is).
    int runWithCancellation(std::stop_token stop);

    /// Marks the runner cancelled and sends the running program one terminate request (the wait in
    /// `run` kills it when it has not ended a grace later); only the first call does anything and
    /// it never blocks. A cancelled runner never launches its program.
    void cancel();
    bool isCancelled() const;

  private:
    platform::process::ChildProcess process_;
};

} // namespace quillon
