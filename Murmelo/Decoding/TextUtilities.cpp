/*
 * Measures how well a token list or a text compresses: its input bytes divided by the size of
 * their raw DEFLATE stream. Both overloads fill the calling thread's Deflater input buffer and
 * pass it to deflatedSize. deflatedSize resets the stream, compresses in a single call and returns
 * the output size. Any failure becomes positive infinity, and text must first pass the UTF-8
 * check.
 */
#include "Murmelo/Decoding/TextUtilities.h"

#include "VentrixCore/Core/Logging.h"

#include <zlib.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::TextUtilities {

namespace {

// One raw deflate stream per thread, reset between uses: compressing a window's tokens after
// every decoding step must not set up the compressor again each time.
struct Deflater {
    z_stream stream{};
    bool ready = false;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    // The settings are level 5, negative window bits for a raw stream without header or checksum,
    // and memory level 8. If setup fails, ready stays false and every later call on this thread
    // gives infinity.
    Deflater() { ready = deflateInit2(&stream, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
};

Deflater &threadDeflater() {
    thread_local Deflater deflater;
    return deflater;
}

/// The size of the raw DEFLATE stream of the deflater's input, or nothing (after the debug line)
/// when compression fails.
std::optional<size_t> deflatedSize(Deflater &deflater) {
    if (!deflater.ready) {
        ventrix::Logging::debug("Compression error: the compressor could not be initialised");
        return std::nullopt;
    }
    auto &input = deflater.input;
    auto &stream = deflater.stream;
    // The reset clears the previous use, including total_out, so total_out below counts only this
    // input. The output is sized to deflateBound plus a margin so that one Z_FINISH call can
    // finish the stream.
    deflateReset(&stream);
    deflater.output.resize(deflateBound(&stream, uLong(input.size())) + 16);
    stream.next_in = input.data();
    stream.avail_in = uInt(input.size());
    stream.next_out = deflater.output.data();
    stream.avail_out = uInt(deflater.output.size());
    const int status = deflate(&stream, Z_FINISH);
    // Anything other than a finished, non-empty stream counts as failure.
    if (status != Z_STREAM_END || stream.total_out == 0) {
        ventrix::Logging::debug("Compression error: " + std::string(stream.msg ? stream.msg : "deflate failed"));
        return std::nullopt;
    }
    return size_t(stream.total_out);
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        // low and high bound only the first continuation byte. They exclude overlong forms after
        // E0 and F0, surrogates after ED, and values above U+10FFFF after F4. C0, C1 and F5 to FF
        // are never accepted as leads.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else return false;
        // A sequence cut off by the end of the text is invalid.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80, max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max) return false;
        }
        i += length;
    }
    return true;
}

} // namespace

float compressionRatio(std::span<const int64_t> tokens) {
    auto &deflater = threadDeflater();
    auto &input = deflater.input;
    input.resize(tokens.size() * 4);
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Each token is cut to 32 bits and stored little-endian, so 100 tokens give 400 bytes;
        // deflated to 80 bytes, the ratio is 5. An empty list compresses zero bytes and gives 0
        // unless compression fails.
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(tokens[i]));
        input[i * 4] = static_cast<unsigned char>(value);
        input[i * 4 + 1] = static_cast<unsigned char>(value >> 8);
        input[i * 4 + 2] = static_cast<unsigned char>(value >> 16);
        input[i * 4 + 3] = static_cast<unsigned char>(value >> 24);
    }
    const auto compressed = deflatedSize(deflater);
    if (!compressed) return std::numeric_limits<float>::infinity();
    return float(input.size()) / float(*compressed);
}

float compressionRatio(std::string_view text) {
    // Unlike the token overload, an empty text returns infinity without compressing.
    if (text.empty()) return std::numeric_limits<float>::infinity();
    if (!isValidUtf8(text)) {
        ventrix::Logging::debug("String encoding error");
        return std::numeric_limits<float>::infinity();
    }
    auto &deflater = threadDeflater();
    deflater.input.assign(text.begin(), text.end());
    const auto compressed = deflatedSize(deflater);
    if (!compressed) return std::numeric_limits<float>::infinity();
    return float(text.size()) / float(*compressed);
}

} // namespace murmelo::TextUtilities
