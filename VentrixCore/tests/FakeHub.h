/*
 * Runs two LoopbackServers. hub answers repository listings and resolve URLs, and content serves
 * the bodies of redirected files, looked up by entity tag. Files live in a map guarded by mutex,
 * and order keeps the names in insertion order for the listing. Tests flip the public fields
 * (listingStatus, listingBody, resolveStatus, sendCommit, slowContent, resolveOverride) to change
 * answers while the servers run. bytesOf supplies reproducible bodies.
 */
#pragma once

// A model hub on loopback for the hub client's tests: a repository listing, resolve URLs that
// answer HEAD and GET like the real hub (small files directly, large ones through a redirect to
// a separate content server), byte ranges, and switches for injected faults.

#include "testing/LoopbackServer.h"

#include "platform/crypto/Sha256.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hubtest {

struct FakeFile {
    std::string content;
    std::string etag;
    // When set, resolve answers with a 302 to the content server instead of the body.
    bool redirected = false; ///< served through the content server, like large files
};

class FakeHub {
public:
    // Sent as the X-Repo-Commit header while sendCommit is set.
    static constexpr const char *commit = "0123456789abcdef0123456789abcdef01234567";

    FakeHub() {
        hub.get(R"(/api/(models|datasets|spaces)/([^/]+)/([^/]+)/revision/(.+))",
                [this](const httplib::Request &req, httplib::Response &res) {
                    // A non-200 listingStatus wins over listingBody, and listingBody wins over the
                    // generated listing.
                    if (listingStatus != 200) {
                        res.status = listingStatus;
                        return;
                    }
                    if (!listingBody.empty()) {
                        res.set_content(listingBody, "application/json");
                        return;
                    }
                    nlohmann::json siblings = nlohmann::json::array();
                    std::lock_guard lock(mutex);
                    // Every sibling is listed with size 1, whatever its content.
                    for (const auto &name : order) siblings.push_back({{"rfilename", name}, {"size", 1}});
                    // The id joins the second and third captures (owner and name). The kind and
                    // revision captures are ignored.
                    res.set_content(nlohmann::json{{"id", req.matches[2].str() + "/" + req.matches[3].str()},
                                                   {"siblings", siblings}}.dump(),
                                    "application/json");
                });
        // The fourth capture is the file path, and it may contain slashes.
        hub.get(R"(/([^/]+)/([^/]+)/resolve/([^/]+)/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
            serveResolve(req, res);
        });
        content.get(R"(/blobs/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
            std::string body;
            {
                std::lock_guard lock(mutex);
                // Compares against every file without stopping, so the last match in map order
                // wins.
                for (const auto &[name, file] : files) {
                    if (file.etag == req.matches[1].str()) body = file.content;
                }
            }
            if (body.empty()) {
                res.status = 404;
                return;
            }
            if (slowContent) {
                // Trickles the body so that a test can stop a transfer in its middle.
                res.set_content_provider(body.size(), "application/octet-stream",
                                         [this, body](size_t offset, size_t length, httplib::DataSink &sink) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                             // Clearing slowContent aborts any transfer that is
                                             // trickling.
                                             if (!slowContent) return false;
                                             return sink.write(body.data() + offset, std::min<size_t>(4096, length));
                                         });
                return;
            }
            res.set_content(body, "application/octet-stream");
        });
    }

    /// Stops both servers before the file table they read goes away.
    ~FakeHub() {
        // Clearing the flag first makes trickling providers return false, so stopping the servers
        // does not wait on them.
        slowContent = false;
        hub.stop();
        content.stop();
    }

    std::string endpoint() { return hub.baseUrl(); }

    /// Adds a file; redirected files get the SHA-256 of their content as entity tag, the others a
    /// 40-digit tag like the hub gives small files.
    void add(const std::string &name, const std::string &body, bool redirected = false) {
        FakeFile file;
        file.content = body;
        file.redirected = redirected;
        const auto digest = platform::crypto::Sha256::hexDigest(body);
        // A redirected file gets the full 64-character hex digest as its tag; any other file gets
        // the first 40 characters.
        file.etag = redirected ? digest : digest.substr(0, 40);
        std::lock_guard lock(mutex);
        // Adding a name again replaces its file but keeps its place in the listing.
        if (!files.count(name)) order.push_back(name);
        files[name] = file;
    }

    // Only the hub's requests are searched; requests to the content server are not included.
    std::vector<testsupport::LoopbackServer::RecordedRequest> resolveRequests(const std::string &method) const {
        std::vector<testsupport::LoopbackServer::RecordedRequest> found;
        for (const auto &request : hub.requests()) {
            if (request.method == method && request.path.find("/resolve/") != std::string::npos) found.push_back(request);
        }
        return found;
    }

    testsupport::LoopbackServer hub;
    testsupport::LoopbackServer content;
    std::mutex mutex;
    std::map<std::string, FakeFile> files;
    std::vector<std::string> order;
    // Status for the listing route. Any value other than 200 is sent with an empty body.
    int listingStatus = 200;
    std::string listingBody;
    // Atomic because tests change it while server threads read it.
    std::atomic<int> resolveStatus{200};
    std::atomic<bool> sendCommit{true};
    std::atomic<bool> slowContent{false};
    // When set, takes over every resolve request before any other switch is checked.
    std::function<void(const httplib::Request &, httplib::Response &)> resolveOverride;

private:
    void serveResolve(const httplib::Request &req, httplib::Response &res) {
        if (resolveOverride) {
            resolveOverride(req, res);
            return;
        }
        if (resolveStatus != 200) {
            res.status = resolveStatus;
            return;
        }
        FakeFile file;
        {
            std::lock_guard lock(mutex);
            // Looks up the fourth capture, the file path within the repository.
            auto found = files.find(req.matches[4].str());
            if (found == files.end()) {
                res.status = 404;
                return;
            }
            // Copies the file under the lock, so the answer is built without holding it.
            file = found->second;
        }
        if (sendCommit) res.set_header("X-Repo-Commit", commit);
        if (file.redirected) {
            res.status = 302;
            res.set_header("Location", content.baseUrl() + "/blobs/" + file.etag);
            res.set_header("X-Linked-Etag", "\"" + file.etag + "\"");
            res.set_header("X-Linked-Size", std::to_string(file.content.size()));
            // The plain ETag never equals the content tag. A client must take the tag from
            // X-Linked-Etag to match the blob.
            res.set_header("ETag", "\"not-the-content-tag\"");
            return;
        }
        // Small files get a weak ETag holding their 40-character tag.
        res.set_header("ETag", "W/\"" + file.etag + "\"");
        res.set_content(file.content, "application/octet-stream");
    }
};

/// Deterministic bytes of a given length.
inline std::string bytesOf(size_t length, unsigned seed = 1) {
    std::string out(length, '\0');
    // The seed only sets the starting state, so equal length and seed always give equal strings.
    unsigned state = seed * 2654435761u + 1;
    for (auto &c : out) {
        state = state * 1664525u + 1013904223u;
        // Each byte is the top 8 bits of the state after one update step.
        c = char(state >> 24);
    }
    return out;
}

} // namespace hubtest
