#include "testing/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace testsupport {

// Header names compare case-insensitively; an absent header gives an empty string.
std::string LoopbackServer::RecordedRequest::header(const std::string &name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() {
    server_.set_read_timeout(5, 0);
    server_.set_write_timeout(5, 0);
    server_.set_keep_alive_timeout(1);
    server_.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        recorded.target = request.target;
        for (const auto &[name, value] : request.headers) recorded.headers.emplace(name, value);
        recorded.body = request.body;
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(recorded));
        // Returning Unhandled lets routing continue to the registered handlers after the request
        // is recorded.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding here, before start, makes the port known before the server listens.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the loopback server could not bind a port");
}

LoopbackServer::~LoopbackServer() { stop(); }

LoopbackServer &LoopbackServer::get(const std::string &pattern, Handler handler) {
    server_.Get(pattern, std::move(handler));
    return *this;
}

LoopbackServer &LoopbackServer::post(const std::string &pattern, Handler handler) {
    server_.Post(pattern, std::move(handler));
    return *this;
}

void LoopbackServer::start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to 5 s, in 1 ms steps, for the server to run; start does not fail if it never does.
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::stop() {
    if (!started_) return;
    server_.stop();
    // Joining the listening thread here lets the destructor's stop() finish before server_ and the
    // recorded requests are destroyed.
    if (thread_.joinable()) thread_.join();
    started_ = false;
}

std::string LoopbackServer::baseUrl() {
    start();
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoopbackServer::RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller reads it without holding the lock.
    return requests_;
}

size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace testsupport
