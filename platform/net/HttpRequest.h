#pragma once

#include "platform/net/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform::net {

/// One HTTP request. Plain http is accepted only for loopback hosts, and only when the request
/// allows it; https always checks certificates.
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
    /// Whether plain http to a loopback host is accepted, on every hop. Local servers and tests
    /// need it; a caller that follows addresses a remote server handed it clears it unless its
    /// own configured server is on this computer, so that a hostile answer cannot make it call
    /// local services.
    bool plainHttpToLoopback = true;
};

} // namespace platform::net
