/*
 * Sends HTTP requests through libcurl and follows redirects itself, one hop at a time. send and
 * stream both go through run, which checks each URL, builds a fresh Exchange per hop and passes it
 * to perform. perform drives the transfer on a private multi handle, and checks between socket
 * events whether the caller stopped the request or the connection went idle. Exchange's static
 * callbacks fill the response and call the caller's handlers; anything they throw is stored and
 * rethrown by perform after libcurl has stopped, so no exception passes through libcurl's frames.
 */
#include "platform/net/HttpClient.h"

#include "platform/net/Url.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// The call_once makes concurrent first uses from several threads run curl_global_init a single
// time per process.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free the libcurl objects on every exit path, including the throws
// in perform.
struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Leading spaces and tabs are stripped, and trailing CR and LF as well, since libcurl hands over
// header lines with their line ending; " text/html\r\n" becomes "text/html".
std::string trimmed(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    return std::string(text.substr(begin, end - begin));
}

// 300 and 304 are not in this set, so they come back to the caller like any other answer.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Rejecting CR, LF and the other control bytes keeps a header name or value from starting a new
// header line.
bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

HttpError tooLargeError(size_t limit) {
    return HttpError(HttpErrorCode::tooLarge,
                     "The server's answer is larger than the " + std::to_string(limit) + " bytes allowed.");
}

/// True when a Content-Length text names more bytes than `limit` (text that is not a number is
/// left to the transfer itself, which counts what really arrives).
bool isLongerThan(std::string_view contentLength, size_t limit) {
    // An empty value names no size, so the check is left to the byte count in onBody.
    if (contentLength.empty()) return false;
    unsigned long long value = 0;
    for (char c : contentLength) {
        if (c < '0' || c > '9') return false;
        if (value > limit) return true; // already past the limit; no overflow from more digits
        value = value * 10 + unsigned(c - '0');
    }
    // With limit 1000, "1500" builds 1, 15, 150 and 1500 and ends true; "12a" returns false at the
    // letter.
    return value > limit;
}

/// State of one hop (one request/response exchange) shared with libcurl's callbacks.
struct Exchange {
    // These point at the caller's handlers and are null for send; the std::function pointed at may
    // also be empty, so both are tested before a call.
    const HttpClient::HeadHandler *onHead = nullptr;
    const HttpClient::DataHandler *onData = nullptr;
    bool followRedirects = false;
    bool buffer = false;
    std::optional<size_t> maxBodySize; ///< only for buffered bodies

    // perform sets this for the current hop, so the header callback can ask libcurl for the status
    // code.
    CURL *easy = nullptr;
    HttpResponse response;
    bool headComplete = false;
    bool skipBody = false;      ///< a redirect we follow, or the head handler declined the body
    bool declined = false;      ///< the head handler asked to stop
    std::exception_ptr failure; ///< what a handler threw
    Clock::time_point lastActivity = Clock::now();

    // libcurl calls this once per header line, including status lines and the blank line that ends
    // each block. Returning anything but length makes libcurl abort the transfer; this is how a
    // declined head, an announced oversize body or a handler exception ends it.
    static size_t onHeaderLine(char *data, size_t size, size_t count, void *context) {
        auto &self = *static_cast<Exchange *>(context);
        const size_t length = size * count;
        self.lastActivity = Clock::now();
        std::string_view line(data, length);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line: an interim (1xx) answer may have come before.
            self.response.headers.clear();
            self.headComplete = false;
            return length;
        }
        // The status is read from libcurl rather than parsed. A 1xx block is skipped, and the next
        // status line clears its fields.
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self.easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) return length;
            self.response.status = int(status);
            self.headComplete = true;
            // Nothing reaches the head handler for a redirect that run will follow, and its body
            // is thrown away, so handlers only see the final response.
            if (self.followRedirects && isRedirect(self.response.status) &&
                self.response.headers.find("Location").has_value()) {
                self.skipBody = true;
                return length;
            }
            // An announced size is rejected before any body byte is read; for example,
            // Content-Length 5000000 with maxBodySize 1000000 fails here.
            if (self.buffer && self.maxBodySize) {
                const auto length = self.response.headers.find("Content-Length");
                if (length && isLongerThan(*length, *self.maxBodySize)) {
                    self.failure = std::make_exception_ptr(tooLargeError(*self.maxBodySize));
                    return 0;
                }
            }
            if (self.onHead && *self.onHead) {
                try {
                    if (!(*self.onHead)(self.response)) {
                        self.declined = true;
                        return 0;
                    }
                } catch (...) {
                    self.failure = std::current_exception();
                    return 0;
                }
            }
            return length;
        }
        // A line without a colon adds no field.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            self.response.headers.add(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        }
        return length;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *context) {
        auto &self = *static_cast<Exchange *>(context);
        const size_t length = size * count;
        self.lastActivity = Clock::now();
        if (self.skipBody) return length;
        // The check comes before the append, so the body never grows past the limit. With a limit
        // of 100 and 90 bytes held, a 20-byte piece fails and leaves the 90 bytes. This also
        // catches bodies whose Content-Length was missing or wrong.
        if (self.buffer && self.maxBodySize && self.response.body.size() + length > *self.maxBodySize) {
            self.failure = std::make_exception_ptr(tooLargeError(*self.maxBodySize));
            return 0;
        }
        try {
            if (self.buffer) self.response.body.append(data, length);
            if (self.onData && *self.onData) (*self.onData)(std::string_view(data, length));
        } catch (...) {
            self.failure = std::current_exception();
            return 0;
        }
        return length;
    }
};

// libcurl's error-buffer text is used when present, else curl_easy_strerror. The CURLcode picks
// the HttpErrorCode, and a timeout gets a fixed message.
HttpError errorFor(CURLcode code, const char *detail) {
    const std::string text = detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpError(HttpErrorCode::cannotConnect, "Could not connect to the server: " + text);
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(HttpErrorCode::timedOut, "The request timed out.");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError(HttpErrorCode::connectionLost, "The network connection was lost: " + text);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError(HttpErrorCode::invalidUrl, "The URL is not valid: " + text);
    default:
        return HttpError(HttpErrorCode::transport, "The request failed: " + text);
    }
}

// run applies this to the first URL and to every redirect target. Url::parse accepts any scheme,
// so the scheme is checked here. https passes both tests; http passes only to a loopback host and
// only while plainHttpToLoopback is set.
Url checkedUrl(const std::string &text, bool plainHttpToLoopback) {
    auto url = Url::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        throw HttpError(HttpErrorCode::invalidUrl, "The URL is not valid: " + text);
    }
    if (!url->isSecureOrLoopback()) {
        throw HttpError(HttpErrorCode::insecureUrl,
                        "Plain http is only allowed for loopback addresses; use https for " + url->host() + ".");
    }
    if (url->scheme() == "http" && !plainHttpToLoopback) {
        throw HttpError(HttpErrorCode::insecureUrl, "Plain http is not allowed here; use https for " + url->host() + ".");
    }
    return *url;
}

/// Runs one exchange to its end on a private multi handle, so that the idle timeout and the
/// stop token are checked between socket events rather than once per second.
void perform(Exchange &exchange, const HttpRequest &request, const Url &url, const HttpHeaders &headers,
             std::stop_token stop) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw HttpError(HttpErrorCode::transport, "The request could not be prepared.");
    exchange.easy = easy.get();
    CURL *e = easy.get();

    curl_easy_setopt(e, CURLOPT_URL, url.text().c_str());
    // libcurl itself refuses other protocols, whatever the URL text says.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Redirects stay off here so that run can apply checkedUrl and the header rules on each hop.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
    // Connecting counts against the idle timeout; a slow connect ends as CURLE_OPERATION_TIMEDOUT,
    // which errorFor maps to timedOut.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(request.idleTimeout.count()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
    // On failure libcurl writes its detailed message here, and errorFor uses it.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);

    // NOBODY keeps libcurl from waiting for a body after a HEAD. Methods other than HEAD and GET
    // go out as a custom verb.
    if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto &[name, value] : headers.fields()) {
        if (hasControlCharacter(name) || hasControlCharacter(value) || name.find(':') != std::string::npos) {
            throw HttpError(HttpErrorCode::invalidUrl, "A request header holds characters that are not allowed.");
        }
        // In libcurl's header list, "Name;" sends a header with an empty value, whereas "Name:"
        // would remove the header instead.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist *grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw HttpError(HttpErrorCode::transport, "The request could not be prepared.");
        // curl_slist_append returns the same head once the list is non-empty, so the old pointer
        // is released first; otherwise reset would free nodes that grown still uses.
        list.release();
        list.reset(grown);
    }
    // libcurl adds "Accept: */*" unless told otherwise; callers set what they need.
    if (!headers.contains("Accept")) {
        curl_slist *grown = curl_slist_append(list.get(), "Accept: */*");
        if (grown) {
            list.release();
            list.reset(grown);
        }
    }
    // libcurl keeps using this list during the transfer, so it must live until perform returns.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) throw HttpError(HttpErrorCode::transport, "The request could not be prepared.");
    curl_multi_add_handle(multi.get(), e);
    // This wakes curl_multi_poll as soon as a stop is requested, so cancellation does not wait out
    // the poll timeout.
    std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });

    // The clock is reset here, so time spent setting up does not count as idle time.
    exchange.lastActivity = Clock::now();
    std::optional<CURLcode> result;
    while (!result) {
        int running = 0;
        // Callbacks run inside curl_multi_perform, on this thread.
        curl_multi_perform(multi.get(), &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
        if (result) break;
        // The handle is detached before the throw, so the multi and easy handles can be cleaned up
        // afterwards.
        if (stop.stop_requested()) {
            curl_multi_remove_handle(multi.get(), e);
            throw HttpError(HttpErrorCode::cancelled, "The request was cancelled.");
        }
        // The callbacks update lastActivity. A connection that stays open but sends nothing for
        // idleTimeout still fails here.
        const auto idle = Clock::now() - exchange.lastActivity;
        if (idle >= request.idleTimeout) {
            curl_multi_remove_handle(multi.get(), e);
            throw HttpError(HttpErrorCode::timedOut, "The request timed out.");
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(request.idleTimeout - idle);
        // The poll waits at most 250 ms and at least 1 ms: 60000 ms left gives 250, 40 gives 40,
        // and 0 gives 1.
        const int wait = int(std::max<long long>(1, std::min<long long>(remaining.count(), 250)));
        curl_multi_poll(multi.get(), nullptr, 0, wait, nullptr);
    }
    curl_multi_remove_handle(multi.get(), e);

    // A stored handler exception or tooLarge error wins over libcurl's code, which would only
    // report the aborted write.
    if (exchange.failure) std::rethrow_exception(exchange.failure);
    // A declined head is not an error: the response keeps its status and headers.
    if (exchange.declined) return;
    if (*result != CURLE_OK) {
        if (stop.stop_requested()) throw HttpError(HttpErrorCode::cancelled, "The request was cancelled.");
        throw errorFor(*result, errorText);
    }
    // If the header callback never finished a head, the status is taken from libcurl so the
    // response still carries one.
    if (!exchange.headComplete) {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        exchange.response.status = int(status);
    }
}

HttpResponse run(const HttpRequest &request, const HttpClient::HeadHandler *onHead,
                 const HttpClient::DataHandler *onData, bool buffer, std::stop_token stop) {
    initializeCurlOnce();
    Url url = checkedUrl(request.url, request.plainHttpToLoopback);
    const Url original = url;
    std::string method = request.method;
    HttpHeaders headers = request.headers;
    const bool follow = request.redirects == HttpRequest::Redirects::follow;

    // Each pass is one hop. The loop ends by returning a response or by throwing.
    for (int hop = 0;; ++hop) {
        if (stop.stop_requested()) throw HttpError(HttpErrorCode::cancelled, "The request was cancelled.");
        Exchange exchange;
        exchange.onHead = onHead;
        exchange.onData = onData;
        exchange.buffer = buffer;
        exchange.followRedirects = follow;
        exchange.maxBodySize = request.maxBodySize;
        // Each hop copies the request so that perform sees the current method, while the timeout
        // and limits stay the caller's.
        HttpRequest hopRequest = request;
        hopRequest.method = method;
        perform(exchange, hopRequest, url, headers, stop);
        // The URL recorded is the one that answered this hop, so the returned response names the
        // final URL.
        exchange.response.url = url.text();

        const auto location = exchange.response.headers.find("Location");
        // Manual mode, non-redirect statuses and redirects without a Location header all come back
        // as they are.
        if (!follow || !isRedirect(exchange.response.status) || !location) return std::move(exchange.response);

        // With maxRedirects 10, hops 0 to 9 may redirect and hop 10 throws, so ten redirects are
        // followed; with 0, the first redirect throws.
        if (hop + 1 > request.maxRedirects) {
            throw HttpError(HttpErrorCode::tooManyRedirects, "The server redirected the request too many times.");
        }
        // Location may be relative, so it is resolved against this hop's URL.
        auto next = url.resolve(*location);
        if (!next) throw HttpError(HttpErrorCode::invalidUrl, "The server redirected to an invalid URL.");
        const Url target = checkedUrl(next->text(), request.plainHttpToLoopback);
        // Credentials belong to the origin they were given for; a downgrade from https is refused.
        if (url.scheme() == "https" && target.scheme() == "http") {
            throw HttpError(HttpErrorCode::insecureUrl, "The server redirected a secure request to plain http.");
        }
        // The comparison is with the first URL, not the previous hop, so once a hop leaves that
        // origin these headers stay removed for the rest of the chain.
        if (!target.sameOrigin(original)) {
            headers.remove("Authorization");
            headers.remove("Cookie");
        }
        // A 303 turns any method but HEAD into GET, and a 301 or 302 does so only for POST; 307
        // and 308 keep the method.
        if (exchange.response.status == 303 && method != "HEAD") method = "GET";
        if ((exchange.response.status == 301 || exchange.response.status == 302) && method == "POST") method = "GET";
        url = target;
    }
}

} // namespace

// Constructing a client already sets libcurl up, so the first request does not pay for it.
HttpClient::HttpClient() { initializeCurlOnce(); }

// send keeps the whole body in the response, which makes maxBodySize apply, and calls no handlers.
HttpResponse HttpClient::send(const HttpRequest &request, std::stop_token stop) const {
    return run(request, nullptr, nullptr, true, std::move(stop));
}

HttpResponse HttpClient::stream(const HttpRequest &request, const HeadHandler &onHead, const DataHandler &onData,
                                std::stop_token stop) const {
    // Passing false for buffer leaves the body empty and maxBodySize unchecked; the bytes go only
    // to onData.
    return run(request, &onHead, &onData, false, std::move(stop));
}

} // namespace platform::net
