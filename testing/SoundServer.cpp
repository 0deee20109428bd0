/*
 * Runs a private PulseAudio server as a child process, with one null output and a Unix socket in
 * its own temporary folder, and drives it for tests. start() launches the server and polls
 * accepts() until a client can connect. end() and startAgain() kill the server and relaunch it at
 * the same socket path. control() runs pactl against address() to unload or load the null output.
 */
#include "testing/SoundServer.h"

#include "testing/ChildStartup.h"
#include "testing/FileContents.h"

#include "platform/process/ChildEnvironment.h"
#include "platform/process/ChildProcess.h"

#include <csignal>
#include <cstring>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace {

/// True once something accepts connections on the Unix socket at `path`.
bool accepts(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating zero, so a path that fills its whole size is
    // refused.
    if (text.size() >= sizeof(address.sun_path))
        throw std::runtime_error("the sound server's socket path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed socket() counts as not yet accepting, so the readiness poll simply tries again.
    if (socket < 0)
        return false;
    // The probe only connects and closes at once; a successful connect means the server is
    // listening.
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(socket);
    return connected;
}

} // namespace

SoundServer::SoundServer() : folder_("quillon-sound") { start(); }

void SoundServer::start() {
    using platform::process::ChildProcess;
    const auto socket = folder_ / "native";
    const auto report = folder_ / "server.log";
    ChildProcess::Launch launch;
    launch.executable = "pulseaudio";
    // No configuration of the user's or the system's: the null output first, then the socket, so
    // that a client that can connect finds the output there.
    launch.arguments = {"--daemonize=no", "--system=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
                        "--load=module-null-sink",
                        "--load=module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"};
    // HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME all point into the private folder rather than the
    // user's.
    launch.environment = {{"PATH", platform::process::ChildEnvironment::fixedPath},
                          {"HOME", folder_.path().string()},
                          {"XDG_RUNTIME_DIR", folder_.path().string()},
                          {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
    launch.standardOutput = report;
    launch.standardError = report;
    server_ = std::make_unique<ChildProcess>(launch);
    ChildStartup::startUntilReady(*server_, [&] { return accepts(socket); }, report, "sound server");
}

SoundServer::~SoundServer() {
    if (server_)
        server_->terminate();
}

// The address is "unix:" followed by the folder path and "/native", the same socket that start()
// passes to the protocol module.
std::string SoundServer::address() const { return "unix:" + (folder_ / "native").string(); }

void SoundServer::end(int signal) {
    // The server is this process's own child and nothing else reaps it: its id is still its own.
    ::kill(server_->pid(), signal);
    // Reaps the child, so end() returns only once the server is gone.
    server_->wait();
}

void SoundServer::startAgain() {
    // Drops the old process object first; folder_ stays, so the new server gets the same socket
    // path and address.
    server_.reset();
    start();
}

void SoundServer::removeOutput() { control({"unload-module", "module-null-sink"}); }

void SoundServer::addOutput() { control({"load-module", "module-null-sink"}); }

void SoundServer::control(const std::vector<std::string> &arguments) {
    using platform::process::ChildProcess;
    ChildProcess::Launch launch;
    launch.executable = "pactl";
    launch.arguments = {"--server=" + address()};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    launch.environment = {{"PATH", platform::process::ChildEnvironment::fixedPath},
                          {"HOME", folder_.path().string()},
                          {"XDG_RUNTIME_DIR", folder_.path().string()}};
    const auto report = folder_ / "pactl.log";
    launch.standardOutput = report;
    launch.standardError = report;
    ChildProcess pactl(launch);
    pactl.start();
    // A non-zero pactl exit throws, with pactl's own output read from its log.
    if (!pactl.wait().succeeded())
        throw std::runtime_error("pactl " + arguments.front() + " failed: " + readFile(report));
}

} // namespace testsupport
