#include "testing/SoundServer.h"

#include "testing/ChildStartup.h"

#include "platform/process/ChildEnvironment.h"
#include "platform/process/ChildProcess.h"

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
    if (text.size() >= sizeof(address.sun_path))
        throw std::runtime_error("the sound server's socket path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(socket);
    return connected;
}

} // namespace

SoundServer::SoundServer() : folder_("quillon-sound") {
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

std::string SoundServer::address() const { return "unix:" + (folder_ / "native").string(); }

} // namespace testsupport
