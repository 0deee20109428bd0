/*
 * Talks HTTP to the hub through one shared client with a 60-second idle timeout. authorize adds
 * the bearer token only for https or loopback URLs, and checkStatus turns unwanted statuses into
 * HubClientError. getFilenames fetches a listing with authorizedGet, decodes it and filters it by
 * glob. getFileMetadata reads commit, etag, location and size from authorizedHead, which follows
 * only relative redirects, and drops header values a download record could not hold.
 */
#include "VentrixCore/Hub/HubApi.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/GlobFilter.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "VentrixCore/Hub/RepositoryPath.h"

#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

namespace ventrix {

using platform::net::HttpClient;
using platform::net::HttpError;
using platform::net::HttpErrorCode;
using platform::net::HttpHeaders;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::Url;

namespace {

constexpr auto requestTimeout = std::chrono::seconds(60);
constexpr int maxRelativeRedirects = 10;

const HttpClient &httpClient() {
    static const HttpClient client;
    return client;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded: "a%2Fb" gives "a/b", while "100%"
        // stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

/// The last path component of a URL, decoded, as a user would read the file name.
std::string lastPathComponent(const std::string &url) {
    auto parsed = Url::parse(url);
    std::string path = parsed ? parsed->path() : url;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.find_last_of('/');
    // Trailing slashes are dropped first, so ".../dir/" yields "dir"; a bare "/" stays and yields
    // an empty name.
    return percentDecoded(slash == std::string::npos ? path : path.substr(slash + 1));
}

void checkStatus(const HttpResponse &response, const std::string &url, int lastAccepted) {
    // lastAccepted is the top of the accepted range: 299 for GET, and 399 for HEAD, which takes a
    // redirect as an answer.
    if (response.status >= 200 && response.status <= lastAccepted) return;
    if (response.status == 401 || response.status == 403) throw Hub::HubClientError::authorizationRequired();
    if (response.status == 404) throw Hub::HubClientError::fileNotFound(lastPathComponent(url), 404);
    throw Hub::HubClientError::httpStatusCode(response.status);
}

/// A redirect target the HEAD rule may follow: a reference without scheme and host whose path
/// is absolute. Splits it into path and query (a fragment is dropped).
std::optional<std::pair<std::string, std::optional<std::string>>> relativeReference(const std::string &location) {
    // A network-path reference such as "//host/x" names another host and is refused.
    if (location.empty() || location.rfind("//", 0) == 0) return std::nullopt;
    const auto colon = location.find(':');
    const auto firstDelimiter = location.find_first_of("/?#");
    // A colon before the first '/', '?' or '#' marks a scheme, as in "https:x"; in "/a:b" the
    // colon comes later and is allowed.
    if (colon != std::string::npos && (firstDelimiter == std::string::npos || colon < firstDelimiter)) {
        return std::nullopt; // has a scheme
    }
    for (unsigned char c : location) {
        // A space or control byte anywhere rejects the reference.
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    std::string rest = location.substr(0, location.find('#'));
    std::optional<std::string> query;
    if (const auto mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest.resize(mark);
    }
    // Only absolute paths qualify: "/x?y#z" gives path "/x" and query "y", while "x/y" is refused.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return std::make_pair(rest, query);
}

std::optional<std::int64_t> parseSize(const std::string &text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    unsigned long long magnitude = 0;
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const unsigned digit = unsigned(text[i] - '0');
        // Overflow is checked before each step. "9223372036854775808" is refused, because at the
        // last digit 922337203685477580 exceeds (9223372036854775807 − 8) / 10 =
        // 922337203685477579. With a leading '-' the bound is one higher, so the same digits pass
        // and give the int64 minimum.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The minimum is returned directly because its magnitude does not fit in a positive int64.
    if (negative) return magnitude == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

} // namespace

void HubApi::authorize(HttpHeaders &headers, const std::string &url) const {
    // With no token, or an empty one, the request goes out without an Authorization header.
    if (!hfToken_ || hfToken_->empty()) return;
    // The token goes only where it cannot be read on the way: https, or plain http on loopback.
    auto parsed = Url::parse(url);
    if (!parsed || !parsed->isSecureOrLoopback()) return;
    headers.set("Authorization", "Bearer " + *hfToken_);
}

std::string HubApi::endpointUrl(const std::string &encodedPath) const {
    if (!Url::parse(endpoint_)) throw Hub::HubClientError::downloadError("The hub endpoint is not a valid URL: " + endpoint_);
    std::string base = endpoint_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + encodedPath;
}

HttpResponse HubApi::authorizedGet(const std::string &url, std::stop_token stop, std::optional<std::size_t> maxBodySize) const {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.idleTimeout = requestTimeout;
    request.maxBodySize = maxBodySize;
    authorize(request.headers, url);
    HttpResponse response;
    try {
        response = httpClient().send(request, stop);
    } catch (const HttpError &error) {
        // Cancellation becomes CancellationError; every other transport failure becomes a
        // downloadError carrying the client's message.
        if (error.code() == HttpErrorCode::cancelled) throw CancellationError();
        throw Hub::HubClientError::downloadError(error.what());
    }
    checkStatus(response, url, 299);
    return response;
}

HttpResponse HubApi::authorizedHead(const std::string &url, std::stop_token stop) const {
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.idleTimeout = requestTimeout;
    // Redirects are handled by the loop below, not by the client.
    request.redirects = HttpRequest::Redirects::manual;
    authorize(request.headers, url);
    request.headers.set("Accept-Encoding", "identity");
    const auto original = Url::parse(url);

    HttpRequest current = request;
    HttpResponse response;
    for (int hop = 0;; ++hop) {
        try {
            response = httpClient().send(current, stop);
        } catch (const HttpError &error) {
            if (error.code() == HttpErrorCode::cancelled) throw CancellationError();
            throw;
        }
        // Only a relative redirect is followed: it stays on the origin the token was meant for.
        // An absolute one (the hub's pointer to its content store) is the answer itself.
        if (response.status < 300 || response.status > 399 || hop >= maxRelativeRedirects || !original) break;
        const auto location = response.headers.find("Location");
        if (!location) break;
        const auto reference = relativeReference(*location);
        if (!reference) break;
        const auto target = original->withPathAndQuery(reference->first, reference->second);
        if (!target) break;
        // Each hop starts again from the original request, so its token and headers were chosen
        // for the first URL; only the URL and a Location header change.
        current = request;
        current.url = target->text();
        current.headers.set("Location", target->text());
    }
    // The status is checked against the original URL, so a 404 names the file the caller asked
    // for.
    checkStatus(response, url, 399);
    return response;
}

std::string HubApi::normalizeEtag(std::string etag) {
    // Drops a weak-validator prefix and all surrounding quotes: W/"abc" becomes abc.
    if (etag.rfind("W/", 0) == 0) etag.erase(0, 2);
    while (!etag.empty() && etag.front() == '"') etag.erase(0, 1);
    while (!etag.empty() && etag.back() == '"') etag.pop_back();
    return etag;
}

HubApi::FileMetadata HubApi::getFileMetadata(const std::string &url, std::stop_token stop) const {
    const auto response = authorizedHead(url, stop);
    FileMetadata metadata;
    // On a 302 the content location is the Location header, or the requested URL if that header is
    // missing; otherwise it is the URL the client finally reached.
    std::optional<std::string> location = response.status == 302 ? response.headers.find("Location")
                                                                  : std::optional<std::string>(response.url);
    metadata.location = location.value_or(url);
    // A value the record would not give back unchanged would make every later run fetch the file again.
    metadata.commitHash = response.headers.find("X-Repo-Commit");
    if (metadata.commitHash && !isStorableInRecord(*metadata.commitHash)) metadata.commitHash.reset();
    auto etag = response.headers.find("X-Linked-Etag");
    // X-Linked-Etag and X-Linked-Size, when present, take precedence over the plain Etag and
    // Content-Length.
    if (!etag) etag = response.headers.find("Etag");
    if (etag) metadata.etag = normalizeEtag(*etag);
    if (metadata.etag && !isStorableInRecord(*metadata.etag)) metadata.etag.reset();
    auto size = response.headers.find("X-Linked-Size");
    if (!size) size = response.headers.find("Content-Length");
    metadata.size = parseSize(size.value_or(""));
    return metadata;
}

std::vector<std::string> HubApi::getFilenames(const Repo &repo, const std::string &revision,
                                              const std::vector<std::string> &globs, std::stop_token stop) const {
    RepositoryPath::checkRepositoryId(repo.id);
    const auto url = endpointUrl("api/" + rawValue(repo.type) + "/" + RepositoryPath::encodePath(repo.id) +
                                 "/revision/" + Url::encodePathSegment(revision));
    const auto response = authorizedGet(url, stop, maxListingSize);
    SiblingsResponse reply;
    try {
        reply = nlohmann::json::parse(response.body).get<SiblingsResponse>();
    } catch (const nlohmann::json::exception &) {
        throw Hub::HubClientError::parse();
    }
    std::vector<std::string> names;
    names.reserve(reply.siblings.size());
    for (const auto &sibling : reply.siblings) names.push_back(sibling.rfilename);
    // Without globs the names keep the server's order; with globs, the union of all matches is
    // returned sorted and without duplicates.
    if (globs.empty()) return names;
    std::set<std::string> selected;
    for (const auto &pattern : globs) {
        for (auto &name : GlobFilter::filter(names, pattern)) selected.insert(std::move(name));
    }
    return {selected.begin(), selected.end()};
}

nlohmann::json HubApi::parseJSONKeepingStringBOMs(std::string_view bytes) {
    // The JSON reader used here keeps a byte-order mark at the start of a string value as an
    // ordinary character (only one at the very start of the input is skipped), so string values
    // arrive exactly as written without any rewriting of the bytes.
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (!parsed.is_object() && !parsed.is_array()) {
        // A top-level scalar or string is refused with the same exception type the reader throws,
        // so callers' catch blocks also cover it.
        throw nlohmann::json::parse_error::create(101, 0, "the top level is neither an object nor an array", nullptr);
    }
    return parsed;
}

} // namespace ventrix
