#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// An HTTP server on 127.0.0.1 with an ephemeral port, for tests that need a real peer.
/// Register handlers, then use baseUrl() (which starts the server). Every request is recorded
/// before it is routed. Reads and writes time out after a few seconds so that no test hangs on it.
class LoopbackServer {
public:
    struct RecordedRequest {
        std::string method;
        std::string path;   ///< path without the query
        std::string target; ///< path with the query, as sent
        std::multimap<std::string, std::string, httplib::detail::ci> headers;
        std::string body;
        std::string header(const std::string &name) const;
        bool hasHeader(const std::string &name) const { return headers.count(name) > 0; }
    };
    using Handler = httplib::Server::Handler;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    /// GET handlers also answer HEAD (without the body); a handler tells them apart by request.method.
    LoopbackServer &get(const std::string &pattern, Handler handler);
    LoopbackServer &post(const std::string &pattern, Handler handler);
    /// The underlying server, for what the shortcuts above do not cover.
    httplib::Server &server() { return server_; }

    void start();
    void stop();
    int port() const { return port_; }
    /// "http://127.0.0.1:<port>"; starts the server when it is not running yet.
    std::string baseUrl();

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    bool started_ = false;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace testsupport
