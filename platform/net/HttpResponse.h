#pragma once

#include "platform/net/HttpHeaders.h"

#include <string>

namespace platform::net {

/// The answer to an HttpRequest: its status, the URL that answered (after followed redirects),
/// its header fields and, for buffered requests, its body.
struct HttpResponse {
    int status = 0;
    std::string url;
    HttpHeaders headers;
    std::string body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

} // namespace platform::net
