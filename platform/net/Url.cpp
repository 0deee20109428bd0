/*
 * Wraps libcurl's URL API to parse absolute URLs into text, scheme, host, port, path and query,
 * and to derive new URLs from them. resolve and withPathAndQuery edit a libcurl handle seeded with
 * the stored text. They then parse the handle's output again, so every Url is filled by the same
 * code. Loopback detection and path-segment encoding are plain helpers that use no handle.
 */
#include "platform/net/Url.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <memory>

namespace platform::net {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU *handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Returns nothing when libcurl lacks the part or fails; a copy is made so libcurl's string can be
// freed at once.
std::optional<std::string> part(CURLU *handle, CURLUPart which, unsigned flags = 0) {
    char *value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string result(value);
    curl_free(value);
    return result;
}

std::optional<Url> fromHandle(CURLU *handle) {
    auto text = part(handle, CURLUPART_URL);
    if (!text) return std::nullopt;
    return Url::parse(*text);
}

} // namespace

std::optional<Url> Url::parse(const std::string &text) {
    UrlHandle handle(curl_url());
    // CURLU_NON_SUPPORT_SCHEME lets any scheme parse; callers check the scheme themselves.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    Url url;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(handle.get(), CURLUPART_PATH);
    auto whole = part(handle.get(), CURLUPART_URL);
    if (!scheme || !host || host->empty() || !whole) return std::nullopt;
    url.text_ = *whole;
    url.scheme_ = *scheme;
    url.host_ = *host;
    // IPv6 hosts lose their brackets: "[::1]" becomes "::1".
    if (url.host_.size() > 2 && url.host_.front() == '[' && url.host_.back() == ']') {
        url.host_ = url.host_.substr(1, url.host_.size() - 2);
    }
    try {
        url.port_ = port ? std::stoi(*port) : 0;
    } catch (...) {
        return std::nullopt;
    }
    // A URL with no path gets "/".
    url.path_ = path.value_or("/");
    url.query_ = part(handle.get(), CURLUPART_QUERY);
    return url;
}

std::optional<Url> Url::resolve(const std::string &reference) const {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    // Setting a URL on a handle that already holds one resolves it as a reference: a relative one
    // is joined to the stored URL, and an absolute one replaces it.
    if (curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return fromHandle(handle.get());
}

std::optional<Url> Url::withPathAndQuery(const std::string &path, const std::optional<std::string> &query) const {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    if (curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // A null query removes any query, and the fragment is always cleared.
    curl_url_set(handle.get(), CURLUPART_QUERY, query ? query->c_str() : nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return fromHandle(handle.get());
}

bool Url::sameOrigin(const Url &other) const {
    return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

bool Url::isLoopbackHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string name(host);
    for (auto &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Name matching is case-insensitive, and the trailing-dot form also counts.
    if (name == "localhost" || name == "localhost.") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Bytes outside A–Z, a–z, 0–9 and "-._~" become %XX with uppercase hex; "a b/c" gives "a%20b%2Fc".
std::string Url::encodePathSegment(std::string_view segment) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (unsigned char c : segment) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace platform::net
