/*
 * Compression ratios of token ids and of UTF-8 text, both measured against zlib's raw DEFLATE
 * output at the default level. Both inputs are turned into bytes, compressed in one deflate call
 * by deflatedSize, and divided as input bytes over compressed bytes. Any compression failure,
 * which deflatedSize reports as 0, becomes positive infinity.
 */
#include "Murmelo/Engine/TextUtilities.h"

#include "VentrixCore/Core/Logging.h"

#include <unicode/utf8.h>
#include <zlib.h>

#include <limits>
#include <vector>

namespace murmelo {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Length of the raw DEFLATE stream (no zlib header or checksum) at the default level; 0 on failure.
size_t deflatedSize(const unsigned char *data, size_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ventrix::Logging::debug("Compression error: cannot start the compressor");
        return 0;
    }
    // deflateBound gives room for the whole stream, so one Z_FINISH call is expected to end it;
    // any status other than Z_STREAM_END counts as a failure.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(size)));
    stream.next_in = const_cast<unsigned char *>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const size_t written = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        ventrix::Logging::debug(std::string("Compression error: ") + (stream.msg ? stream.msg : "incomplete stream"));
        return 0;
    }
    return written;
}

} // namespace

float TextUtilities::compressionRatio(std::span<const int64_t> tokens) {
    std::vector<unsigned char> bytes;
    bytes.reserve(tokens.size() * 4);
    for (int64_t token : tokens) {
        // Vocabulary ids fit in 32 bits; the stored form is little-endian on every processor.
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(token));
        // Example: token 50257 becomes the bytes 0x51 0xC4 0x00 0x00.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
    const size_t compressed = deflatedSize(bytes.data(), bytes.size());
    if (compressed == 0) return infinity;
    return static_cast<float>(bytes.size()) / static_cast<float>(compressed);
}

float TextUtilities::compressionRatio(std::string_view text) {
    if (text.empty()) return infinity;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
    // U8_NEXT sets c negative on any ill-formed sequence, which ends the check before anything is
    // compressed.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            ventrix::Logging::debug("String encoding error");
            return infinity;
        }
    }
    const size_t compressed = deflatedSize(bytes, text.size());
    if (compressed == 0) return infinity;
    // Example: 1000 bytes that deflate to 250 bytes give 4.0.
    return static_cast<float>(text.size()) / static_cast<float>(compressed);
}

} // namespace murmelo
