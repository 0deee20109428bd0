#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

/// A parsed absolute URL (http or https), with the few operations the clients need: resolving a
/// reference against it, comparing origins, and encoding path segments.
class Url {
public:
    /// Nothing when the text is not an absolute URL.
    static std::optional<Url> parse(const std::string &text);

    /// Resolves a (possibly relative) reference against this URL, as a browser would.
    std::optional<Url> resolve(const std::string &reference) const;

    const std::string &text() const { return text_; }
    const std::string &scheme() const { return scheme_; }
    const std::string &host() const { return host_; }
    int port() const { return port_; } ///< the explicit or default port
    const std::string &path() const { return path_; }
    const std::optional<std::string> &query() const { return query_; }

    /// Same scheme, host and port.
    bool sameOrigin(const Url &other) const;
    /// True for "localhost", 127.0.0.0/8 and ::1.
    bool isLoopback() const { return isLoopbackHost(host_); }
    /// https anywhere, or http to a loopback host.
    bool isSecureOrLoopback() const { return scheme_ == "https" || (scheme_ == "http" && isLoopback()); }

    /// A copy with the path (and query) replaced: scheme, user, host and port stay, and the
    /// fragment is dropped.
    std::optional<Url> withPathAndQuery(const std::string &path, const std::optional<std::string> &query) const;

    static bool isLoopbackHost(std::string_view host);
    /// Percent-encodes everything but the unreserved characters, so that the result is one path
    /// segment ("/" becomes %2F).
    static std::string encodePathSegment(std::string_view segment);

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    int port_ = 0;
    std::string path_;
    std::optional<std::string> query_;
};

} // namespace platform::net
