#pragma once

#include "platform/net/HttpError.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string_view>

namespace platform::net {

/// Blocking HTTP client on libcurl. Every call runs one request (plus the redirects it follows)
/// on the caller's thread; a stop token ends it promptly with HttpErrorCode::cancelled.
///
/// Redirects are followed here, not inside libcurl, so that the rules hold on every hop: only
/// http(s), plain http only to loopback hosts, and no Authorization header once the origin changes.
class HttpClient {
public:
    /// Called once with the final response's status line and header fields, before any body byte.
    /// Returning false ends the request without reading the body (no error).
    using HeadHandler = std::function<bool(const HttpResponse &head)>;
    /// Called with each piece of the body as it arrives. An exception thrown here ends the
    /// request and reaches the caller unchanged.
    using DataHandler = std::function<void(std::string_view bytes)>;

    HttpClient();

    /// Sends the request and returns the whole response with its body. Throws HttpError.
    HttpResponse send(const HttpRequest &request, std::stop_token stop = {}) const;

    /// Sends the request and streams the final response's body to `onData`; the returned
    /// response carries no body. Throws HttpError, or what a handler threw.
    HttpResponse stream(const HttpRequest &request, const HeadHandler &onHead, const DataHandler &onData,
                        std::stop_token stop = {}) const;
};

} // namespace platform::net
