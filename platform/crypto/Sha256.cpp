/*
 * Wraps an OpenSSL digest context behind a private Context so the header needs no OpenSSL types.
 * Each update feeds bytes into the open computation; finish reads the 32-byte result and
 * reinitialises the context, so one object can hash several inputs in turn. hex and hexDigest are
 * static helpers for text output and one-shot hashing. Every OpenSSL failure becomes
 * std::runtime_error.
 */
#include "platform/crypto/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform::crypto {

struct Sha256::Context {
    EVP_MD_CTX *md = nullptr;
    Context() {
        md = EVP_MD_CTX_new();
        // On failure the half-made context is freed here, since a throwing constructor never runs
        // the destructor.
        if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(md);
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::update(const void *data, std::size_t size) {
    // Skips the call for empty input, where data may be null.
    if (size == 0) return;
    if (EVP_DigestUpdate(context_->md, data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned length = 0;
    // A length other than 32 is treated as failure too, since the array holds exactly 32 bytes.
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 finish failed");
    }
    // Reinitialised so the next update starts a new digest.
    EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr);
    return digest;
}

std::string Sha256::hex(const Digest &digest) {
    static const char *digits = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (auto byte : digest) {
        // High nibble first: byte 0xa7 gives "a" then "7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string Sha256::hexDigest(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hex(hash.finish());
}

} // namespace platform::crypto
