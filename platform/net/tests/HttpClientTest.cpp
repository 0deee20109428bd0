/*
 * Exercises HttpClient and Url against LoopbackServer instances, local HTTP servers whose handlers
 * each test registers. A test sends requests with send, or with stream and its head and body
 * handlers. It then checks the returned status, headers, body and final url, or the log of
 * requests each server received. Failures are checked through the HttpErrorCode of the thrown
 * HttpError, which codeOf extracts. Several servers stall on purpose, and the tests bound the
 * elapsed time to prove that idle timeouts and stop tokens end the wait.
 */
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

#include "testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::net;
using testsupport::LoopbackServer;
using namespace std::chrono_literals;

namespace {

// Every request gets a 2 second idle timeout, so a stalled server ends a test within seconds;
// fields not set here keep their HttpRequest defaults.
HttpRequest requestFor(const std::string &url, const std::string &method = "GET") {
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.idleTimeout = 2s;
    return request;
}

// Returns the code of the HttpError that call throws. When nothing is thrown it records a
// non-fatal failure and returns transport, so the caller's comparison fails as well unless
// transport was expected. Exceptions of other types pass through to the test.
HttpErrorCode codeOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const HttpError &error) {
        return error.code();
    }
    ADD_FAILURE() << "no HttpError thrown";
    return HttpErrorCode::transport;
}

} // namespace

TEST(HttpClient, GetReturnsStatusHeadersAndBody) {
    LoopbackServer server;
    server.get("/file", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("X-Repo-Commit", "abc");
        res.set_content("hello", "text/plain");
    });
    server.get("/missing", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    HttpClient client;
    auto response = client.send(requestFor(server.baseUrl() + "/file"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
    // The header was set as "X-Repo-Commit" and is found under its lowercase name, so header
    // lookup ignores case.
    EXPECT_EQ(response.headers.find("x-repo-commit").value_or(""), "abc");
    EXPECT_EQ(response.url, server.baseUrl() + "/file");

    auto head = client.send(requestFor(server.baseUrl() + "/file", "HEAD"));
    EXPECT_EQ(head.status, 200);
    // A HEAD answer has no body, yet Content-Length still reports 5, the length of "hello" that
    // GET returns.
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.headers.find("Content-Length").value_or(""), "5");
    // The server's request log keeps arrival order; its last entry shows the HEAD went out as
    // HEAD.
    EXPECT_EQ(server.requests().back().method, "HEAD");

    // An error status such as 404 comes back as a response, not as an HttpError.
    EXPECT_EQ(client.send(requestFor(server.baseUrl() + "/missing")).status, 404);
}

TEST(HttpClient, ManualRedirectsHandTheAnswerBack) {
    LoopbackServer server;
    server.get("/moved", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "https://elsewhere.invalid/x");
    });
    auto request = requestFor(server.baseUrl() + "/moved", "HEAD");
    // With manual redirects the 302 is returned as is and its Location is not contacted, which is
    // why the server counts one request.
    request.redirects = HttpRequest::Redirects::manual;
    auto response = HttpClient().send(request);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.headers.find("location").value_or(""), "https://elsewhere.invalid/x");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpClient, FollowedRedirectsKeepAuthorizationOnlyWithinTheOrigin) {
    LoopbackServer origin, other;
    other.get("/target", [](const httplib::Request &, httplib::Response &res) { res.set_content("there", "text/plain"); });
    origin.get("/same", [](const httplib::Request &, httplib::Response &res) { res.set_content("here", "text/plain"); });
    const std::string otherTarget = other.baseUrl() + "/target";
    // Same port as origin, but reached through the name localhost instead of the host in baseUrl.
    const std::string localhostTarget = "http://localhost:" + std::to_string(origin.port()) + "/same";
    origin.get("/to-other", [&](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", otherTarget);
    });
    origin.get("/to-relative", [](const httplib::Request &, httplib::Response &res) {
        res.status = 307;
        res.set_header("Location", "/same");
    });
    origin.get("/to-localhost", [&](const httplib::Request &, httplib::Response &res) {
        res.status = 301;
        res.set_header("Location", localhostTarget);
    });
    HttpClient client;
    auto request = requestFor(origin.baseUrl() + "/to-other");
    // This header is the one whose forwarding is checked across each kind of redirect below.
    request.headers.set("Authorization", "Bearer secret");

    auto response = client.send(request);
    EXPECT_EQ(response.body, "there");
    EXPECT_EQ(response.url, otherTarget);
    ASSERT_EQ(other.requestCount(), 1u);
    // The hop to another server dropped Authorization, and that server saw exactly one request.
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));

    request.url = origin.baseUrl() + "/to-relative";
    // Emptying the log makes the counts below cover only the next send.
    origin.clearRequests();
    EXPECT_EQ(client.send(request).body, "here");
    ASSERT_EQ(origin.requestCount(), 2u);
    // Index 0 is the 307 itself and index 1 the redirected request; a relative Location resolves
    // to the same origin, so Authorization is kept.
    EXPECT_EQ(origin.requests()[1].header("Authorization"), "Bearer secret");

    // Same address and port under another host name is another origin too.
    request.url = origin.baseUrl() + "/to-localhost";
    origin.clearRequests();
    EXPECT_EQ(client.send(request).body, "here");
    ASSERT_EQ(origin.requestCount(), 2u);
    // Same address and port under another name counts as another origin, so the header is dropped.
    EXPECT_FALSE(origin.requests()[1].hasHeader("Authorization"));
}

TEST(HttpClient, RedirectLoopsEnd) {
    LoopbackServer server;
    server.get("/loop", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/loop");
    });
    auto request = requestFor(server.baseUrl() + "/loop");
    // /loop redirects to itself forever; with a limit of 3 the client gives up with
    // tooManyRedirects.
    request.maxRedirects = 3;
    EXPECT_EQ(codeOf([&] { HttpClient().send(request); }), HttpErrorCode::tooManyRedirects);
}

TEST(HttpClient, PlainHttpOnlyToLoopbackAndOnlyHttpSchemes) {
    HttpClient client;
    // Plain http to a non-loopback host is insecureUrl; a non-http scheme and unparsable text are
    // both invalidUrl.
    EXPECT_EQ(codeOf([&] { client.send(requestFor("http://example.invalid/x")); }), HttpErrorCode::insecureUrl);
    EXPECT_EQ(codeOf([&] { client.send(requestFor("file:///etc/passwd")); }), HttpErrorCode::invalidUrl);
    EXPECT_EQ(codeOf([&] { client.send(requestFor("not a url")); }), HttpErrorCode::invalidUrl);

    LoopbackServer server;
    server.get("/bounce", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "http://example.invalid/x");
    });
    // The scheme rule also covers redirect targets: a loopback page that bounces to plain http
    // elsewhere is refused.
    EXPECT_EQ(codeOf([&] { client.send(requestFor(server.baseUrl() + "/bounce")); }), HttpErrorCode::insecureUrl);

    auto request = requestFor(server.baseUrl() + "/bounce");
    // A header value holding CR LF is refused with invalidUrl.
    request.headers.set("Authorization", "Bearer a\r\nX-Injected: 1");
    EXPECT_EQ(codeOf([&] { client.send(request); }), HttpErrorCode::invalidUrl);
}

TEST(HttpClient, PlainHttpToLoopbackOnlyWhenTheRequestAllowsIt) {
    HttpClient client;
    LoopbackServer server;
    server.get("/admin", [](const httplib::Request &, httplib::Response &res) { res.set_content("done", "text/plain"); });
    // The handler captures server by reference so it can redirect to its own /admin.
    server.get("/bounce", [&](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", server.baseUrl() + "/admin");
    });
    // By default plain http to loopback is allowed, for the first request and for a loopback
    // redirect target.
    EXPECT_EQ(client.send(requestFor(server.baseUrl() + "/bounce")).body, "done");

    for (const std::string path : {"/admin", "/bounce"}) {
        auto request = requestFor(server.baseUrl() + path);
        request.plainHttpToLoopback = false;
        try {
            client.send(request);
            ADD_FAILURE() << path << " was requested";
        } catch (const HttpError &error) {
            EXPECT_EQ(error.code(), HttpErrorCode::insecureUrl);
            EXPECT_EQ(std::string(error.what()), "Plain http is not allowed here; use https for 127.0.0.1.");
        }
    }
    // The count stays at 2 because both refused sends failed before reaching the server.
    EXPECT_EQ(server.requests().size(), 2u) << "only the first redirect and its target were asked for";
}

TEST(HttpClient, StreamsTheBodyWithRangeHeaders) {
    LoopbackServer server;
    // 100000 bytes with a range from byte 1000 leaves 99000 bytes, reported as "bytes
    // 1000-99999/100000".
    const std::string content(100000, 'x');
    server.get("/big", [&](const httplib::Request &, httplib::Response &res) { res.set_content(content, "application/octet-stream"); });
    auto request = requestFor(server.baseUrl() + "/big");
    request.headers.set("Range", "bytes=1000-");
    std::string received;
    int status = 0;
    // The head handler sees status and headers before any body byte; returning true lets the body
    // arrive in pieces through the second handler.
    auto response = HttpClient().stream(
        request, [&](const HttpResponse &head) { status = head.status; return true; },
        [&](std::string_view bytes) { received.append(bytes); });
    EXPECT_EQ(status, 206);
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.headers.find("Content-Range").value_or(""), "bytes 1000-99999/100000");
    EXPECT_EQ(received.size(), 99000u);
}

TEST(HttpClient, HandlersCanStopOrFailTheTransfer) {
    LoopbackServer server;
    server.get("/data", [](const httplib::Request &, httplib::Response &res) { res.set_content(std::string(5000, 'a'), "text/plain"); });
    HttpClient client;
    bool dataSeen = false;
    // A head handler returning false stops before any body byte is delivered, yet stream still
    // returns the 200 response instead of throwing.
    auto response = client.stream(requestFor(server.baseUrl() + "/data"), [](const HttpResponse &) { return false; },
                                  [&](std::string_view) { dataSeen = true; });
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(dataSeen);

    // An exception from the body handler leaves stream as the same runtime_error, not wrapped in
    // an HttpError.
    EXPECT_THROW(client.stream(requestFor(server.baseUrl() + "/data"), [](const HttpResponse &) { return true; },
                               [](std::string_view) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
}

TEST(HttpClient, BufferedAnswersStopAtTheirSizeLimit) {
    LoopbackServer server;
    // Atomic because the server thread adds to it while the test thread reads it.
    std::atomic<size_t> sent{0};
    // Announced: refused before the body is read.
    server.get("/announced", [](const httplib::Request &, httplib::Response &res) {
        // 300000 bytes sent with a Content-Length, three times the 100000 byte limit set below.
        res.set_content(std::string(300'000, 'a'), "text/plain");
    });
    // Not announced (chunked): the reading stops at the limit, long before the server runs out.
    server.get("/endless", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink &sink) {
            // The provider would stop only past 64 MiB; the client is expected to hang up long
            // before that.
            if (sent > 64 * 1024 * 1024) return false;
            const std::string chunk(64 * 1024, 'b');
            sent += chunk.size();
            return sink.write(chunk.data(), chunk.size());
        });
    });
    HttpClient client;
    for (const std::string path : {"/announced", "/endless"}) {
        auto request = requestFor(server.baseUrl() + path);
        request.maxBodySize = 100'000;
        try {
            client.send(request);
            ADD_FAILURE() << path;
        } catch (const HttpError &error) {
            EXPECT_EQ(error.code(), HttpErrorCode::tooLarge) << path;
            // tooLarge is reported as a non-transport error, unlike a cut connection.
            EXPECT_FALSE(error.isTransportError());
            EXPECT_STREQ(error.what(), "The server's answer is larger than the 100000 bytes allowed.");
        }
    }
    // Fewer than 16 MiB were produced, so the client closed the chunked stream soon after passing
    // 100000 bytes instead of draining it.
    EXPECT_LT(sent.load(), size_t(16 * 1024 * 1024));

    auto within = requestFor(server.baseUrl() + "/announced");
    // A limit equal to the body size, 300000, is accepted: the limit is inclusive.
    within.maxBodySize = 300'000;
    EXPECT_EQ(client.send(within).body.size(), 300'000u);
}

TEST(HttpClient, ConnectionCutInTheBodyIsATransportError) {
    LoopbackServer server;
    server.get("/cut", [](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(10000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink &sink) {
            // The provider announces 10000 bytes but ends after the first 4000, so the connection
            // closes mid-body.
            if (offset >= 4000) return false;
            std::string chunk(4000, 'c');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    size_t received = 0;
    try {
        HttpClient().stream(requestFor(server.baseUrl() + "/cut"), [](const HttpResponse &) { return true; },
                            [&](std::string_view bytes) { received += bytes.size(); });
        FAIL() << "a cut connection must fail";
    } catch (const HttpError &error) {
        EXPECT_EQ(error.code(), HttpErrorCode::connectionLost);
        EXPECT_TRUE(error.isTransportError());
    }
    // The 4000 bytes that did arrive were handed to the body handler before the error.
    EXPECT_EQ(received, 4000u);
}

TEST(HttpClient, IdleTimeoutEndsAStallButNotASlowSteadyTransfer) {
    LoopbackServer server;
    std::atomic<bool> release{false};
    server.get("/stall", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(100, "text/plain", [&](size_t offset, size_t, httplib::DataSink &sink) {
            // The first call sends 5 of the 100 announced bytes. The next stalls for up to 3
            // seconds (300 × 10 ms) until release is set.
            if (offset == 0) {
                sink.write("12345", 5);
                return true;
            }
            for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
            return false;
        });
    });
    server.get("/slow", [](const httplib::Request &, httplib::Response &res) {
        // Each call waits 100 ms and then sends one byte, so eight calls fill the 8 announced
        // bytes.
        res.set_content_provider(8, "text/plain", [](size_t, size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(100ms);
            sink.write("s", 1);
            return true;
        });
    });
    HttpClient client;
    auto request = requestFor(server.baseUrl() + "/stall");
    // The 300 ms idle limit must fire long before the 3 second stall ends; the check below allows
    // up to 2 seconds.
    request.idleTimeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(codeOf([&] { client.send(request); }), HttpErrorCode::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Lets the stalled provider return so the server can shut down.
    release = true;

    request.url = server.baseUrl() + "/slow";
    auto response = client.send(request); // 800 ms in all, never 300 ms without a byte
    EXPECT_EQ(response.body, "ssssssss");
}

TEST(HttpClient, StopTokenCancelsPromptly) {
    LoopbackServer server;
    std::atomic<bool> release{false};
    server.get("/hang", [&](const httplib::Request &, httplib::Response &res) {
        // The provider never writes, and holds the connection for up to 3 seconds.
        res.set_content_provider(10, "text/plain", [&](size_t, size_t, httplib::DataSink &) {
            for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
            return false;
        });
    });
    std::stop_source source;
    // The stop is requested after 100 ms. Cancellation must end send within 1 second, well before
    // the 3 second hang or the 2 second idle timeout would.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(codeOf([&] { HttpClient().send(requestFor(server.baseUrl() + "/hang"), source.get_token()); }),
              HttpErrorCode::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Joined while source is still alive, since the thread uses it.
    canceller.join();
    release = true;
}

TEST(Url, ResolvesComparesAndEncodes) {
    // The base carries a query and a fragment; https without an explicit port gives 443.
    auto base = Url::parse("https://hub.example/api/models?x=1#frag");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->port(), 443);
    // Resolving an absolute path replaces path and query and drops the fragment.
    EXPECT_EQ(base->resolve("/other?y=2")->text(), "https://hub.example/other?y=2");
    // An explicit default port matches an implicit one, but a different scheme makes another
    // origin.
    EXPECT_TRUE(base->sameOrigin(*Url::parse("https://hub.example:443/z")));
    EXPECT_FALSE(base->sameOrigin(*Url::parse("http://hub.example/z")));
    // Any 127.x address, a bracketed ::1 and localhost in any case are loopback; a name that only
    // begins with localhost is not.
    EXPECT_TRUE(Url::isLoopbackHost("127.0.0.2"));
    EXPECT_TRUE(Url::isLoopbackHost("[::1]"));
    EXPECT_TRUE(Url::isLoopbackHost("LocalHost"));
    EXPECT_FALSE(Url::isLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(Url::isLoopbackHost("localhost.example"));
    // Both slash and space are percent-encoded inside a segment, as %2F and %20.
    EXPECT_EQ(Url::encodePathSegment("refs/pr 1"), "refs%2Fpr%201");
    EXPECT_FALSE(Url::parse("relative/path"));
}
