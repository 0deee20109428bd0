#pragma once

#include "testing/TemporaryDirectory.h"

#include <memory>
#include <string>
#include <vector>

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

    /// Ends the server by its process id with `signal` (SIGKILL: a crash; SIGTERM: an orderly
    /// end), as the system or a user would, and waits until it has ended.
    void end(int signal);
    /// Starts a new server at the same address, with a new output, and waits until it accepts
    /// clients. Throws as the constructor does.
    void startAgain();
    /// Removes the server's only output, as unplugging the last sound device does: the streams
    /// that played there fail. Throws std::runtime_error when the server refuses.
    void removeOutput();
    /// Adds an output again.
    void addOutput();

private:
    void start();
    /// Runs pactl against the server with `arguments`; throws when it fails.
    void control(const std::vector<std::string> &arguments);

    TemporaryDirectory folder_;
    std::unique_ptr<platform::process::ChildProcess> server_;
};

} // namespace testsupport
