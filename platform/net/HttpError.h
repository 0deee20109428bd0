#pragma once

#include <stdexcept>
#include <string>

namespace platform::net {

/// Why a request did not produce a response.
enum class HttpErrorCode {
    invalidUrl,       ///< the URL does not parse, or names a scheme other than http or https
    insecureUrl,      ///< plain http to a host that is not a loopback address
    cannotConnect,    ///< name resolution or connection failed
    timedOut,         ///< no byte arrived for longer than the request's idle timeout
    connectionLost,   ///< the connection broke after it was made (e.g. in the middle of a body)
    tooManyRedirects, ///< a redirect chain longer than the request allows
    cancelled,        ///< the caller's stop token was triggered
    tooLarge,         ///< a buffered answer longer than the request allows
    transport,        ///< any other failure of the transfer (TLS, protocol)
};

/// A failed request. `isTransportError()` tells the failures of the network itself (worth a retry)
/// from the caller's own decisions (cancellation) and from malformed requests.
class HttpError : public std::runtime_error {
public:
    HttpError(HttpErrorCode code, const std::string &message) : std::runtime_error(message), code_(code) {}
    HttpErrorCode code() const { return code_; }
    bool isTransportError() const {
        return code_ == HttpErrorCode::cannotConnect || code_ == HttpErrorCode::timedOut ||
               code_ == HttpErrorCode::connectionLost || code_ == HttpErrorCode::transport;
    }

private:
    HttpErrorCode code_;
};

} // namespace platform::net
