/*
 * Runs lexical checks on names from outside, each throwing unsafeName on failure, and builds
 * folder paths, URL paths and file-name parts from those names. join applies checkRelativePath and
 * then isInside as a second guard.
 */
#include "VentrixCore/Hub/RepositoryPath.h"

#include "VentrixCore/Hub/HubClientError.h"
#include "platform/crypto/Sha256.h"
#include "platform/net/Url.h"

namespace ventrix {

namespace {

// ASCII only: any byte from 0x80 up is refused.
bool isIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

} // namespace

void RepositoryPath::checkRepositoryId(std::string_view id) {
    size_t segments = 0;
    size_t start = 0;
    while (true) {
        const size_t end = id.find('/', start);
        const auto segment = id.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++segments;
        // Example: "owner/name" passes. "a/b/c" fails at its third segment, "owner/" at its empty
        // last one, and "" as one empty segment.
        bool good = !segment.empty() && segment != "." && segment != ".." && segments <= 2;
        for (char c : segment) good = good && isIdCharacter(c);
        if (!good) throw Hub::HubClientError::unsafeName(std::string(id));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void RepositoryPath::checkRelativePath(std::string_view path) {
    bool good = !path.empty() && path.front() != '/';
    // Refuses bytes below 0x20 and 0x7f but lets bytes from 0x80 up through, so UTF-8 names pass.
    for (unsigned char c : path) good = good && c >= 0x20 && c != 0x7f;
    size_t start = 0;
    while (good) {
        const size_t end = path.find('/', start);
        const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        good = !component.empty() && component != "." && component != "..";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!good) throw Hub::HubClientError::unsafeName(std::string(path));
}

std::filesystem::path RepositoryPath::join(const std::filesystem::path &folder, std::string_view relative) {
    checkRelativePath(relative);
    auto joined = folder / std::filesystem::path(std::string(relative));
    if (!isInside(folder, joined)) throw Hub::HubClientError::unsafeName(std::string(relative));
    return joined;
}

bool RepositoryPath::isInside(const std::filesystem::path &folder, const std::filesystem::path &path) {
    const auto base = folder.lexically_normal();
    const auto candidate = path.lexically_normal();
    auto b = base.begin();
    auto c = candidate.begin();
    for (; b != base.end(); ++b) {
        // An empty last element comes from a trailing separator, so "/cache/" still contains
        // "/cache/x".
        if (b->empty() && std::next(b) == base.end()) break; // trailing separator
        // Whole components are compared, so "/a/b" does not contain "/a/bc", though it is a string
        // prefix of it.
        if (c == candidate.end() || *b != *c) return false;
        ++c;
    }
    return true;
}

std::string RepositoryPath::encodePath(std::string_view relative) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t end = relative.find('/', start);
        out += platform::net::Url::encodePathSegment(
            relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '/';
        start = end + 1;
    }
    return out;
}

std::string RepositoryPath::fileNameToken(std::string_view text) {
    bool plain = !text.empty() && text.size() <= 128;
    for (char c : text) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
    }
    // Example: "main" stays "main", while "v1.0" (with its dot), "" and any text over 128 bytes
    // become a 64-character SHA-256 hex digest.
    return plain ? std::string(text) : platform::crypto::Sha256::hexDigest(text);
}

} // namespace ventrix
