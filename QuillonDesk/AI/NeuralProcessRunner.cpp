/*
 * Wraps a ChildProcess for a single run. It turns a cancelled start into a CancellationError and
 * forwards stop requests to cancel.
 */
#include "QuillonDesk/AI/NeuralProcessRunner.h"

#include "VentrixCore/Core/Cancellation.h"

namespace quillon {

NeuralProcessRunner::NeuralProcessRunner(Launch launch) : process_(std::move(launch)) {}

int NeuralProcessRunner::run() {
    try {
        process_.start();
    } catch (const platform::process::ProcessCancelledError &) {
        throw ventrix::CancellationError();
    }
    return process_.wait().status();
}

int NeuralProcessRunner::runWithCancellation(std::stop_token stop) {
    // The callback lives until run returns, so a stop during the wait cancels the program; after
    // that, later stops do nothing.
    std::stop_callback onStop(stop, [this] { cancel(); });
    return run();
}

void NeuralProcessRunner::cancel() {
    process_.cancel();
}

bool NeuralProcessRunner::isCancelled() const {
    return process_.isCancelled();
}

} // namespace quillon
