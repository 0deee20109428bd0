#pragma once

#include "testing/TemporaryDirectory.h"

#include <memory>
#include <string>

namespace platform::process {
class ChildProcess;
}

namespace testsupport {

/// A private sound server for tests that play sound: PulseAudio with one null output, which takes
/// sound at the pace of a real device and discards it. It listens on a socket in a folder of its
/// own and reads nothing of the user's sound session, so a machine without a sound card or a
/// desktop session still has an output device. `scripts/setup` installs `pulseaudio`.
///
/// Clients find it through `address()`, given to them as PULSE_SERVER; setting that changes the
/// process's environment, so tests that use the server live in an isolated executable.
class SoundServer {
public:
    /// Starts the server and waits until it accepts clients. Throws std::runtime_error, with the
    /// server's own report, when it does not come up.
    SoundServer();
    /// Ends the server.
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    /// The server's address as PULSE_SERVER takes it.
    std::string address() const;

private:
    TemporaryDirectory folder_;
    std::unique_ptr<platform::process::ChildProcess> server_;
};

} // namespace testsupport
