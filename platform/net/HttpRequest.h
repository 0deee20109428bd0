#pragma once

#include "platform/net/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform::net {

/// One HTTP request. Plain http is accepted only for loopback hosts; https always checks
/// certificates.
struct HttpRequest {
    enum class Redirects {
        follow, ///< follow 3xx answers (Authorization is dropped when the origin changes)
        manual, ///< hand every 3xx answer back to the caller
    };

    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    /// The request fails when no byte arrives for this long (connecting included). It never
    /// limits a whole transfer that keeps making progress.
    std::chrono::milliseconds idleTimeout{60'000};
    Redirects redirects = Redirects::follow;
    int maxRedirects = 10;
    /// The most body bytes a buffered request keeps; a longer answer (announced or sent) ends
    /// the request with HttpErrorCode::tooLarge before it fills the memory. No limit when absent.
    std::optional<std::size_t> maxBodySize;
};

} // namespace platform::net
