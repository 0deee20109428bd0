#include "Murmelo/Decoding/TextUtilities.h"

#include "VentrixCore/Core/Logging.h"

#include <zlib.h>

#include <limits>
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
    Deflater() { ready = deflateInit2(&stream, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
};

} // namespace

float compressionRatio(std::span<const int64_t> tokens) {
    thread_local Deflater deflater;
    if (!deflater.ready) {
        ventrix::Logging::debug("Compression error: the compressor could not be initialised");
        return std::numeric_limits<float>::infinity();
    }
    auto &input = deflater.input;
    input.resize(tokens.size() * 4);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(tokens[i]));
        input[i * 4] = static_cast<unsigned char>(value);
        input[i * 4 + 1] = static_cast<unsigned char>(value >> 8);
        input[i * 4 + 2] = static_cast<unsigned char>(value >> 16);
        input[i * 4 + 3] = static_cast<unsigned char>(value >> 24);
    }
    auto &stream = deflater.stream;
    deflateReset(&stream);
    deflater.output.resize(deflateBound(&stream, uLong(input.size())) + 16);
    stream.next_in = input.data();
    stream.avail_in = uInt(input.size());
    stream.next_out = deflater.output.data();
    stream.avail_out = uInt(deflater.output.size());
    const int status = deflate(&stream, Z_FINISH);
    if (status != Z_STREAM_END || stream.total_out == 0) {
        ventrix::Logging::debug("Compression error: " + std::string(stream.msg ? stream.msg : "deflate failed"));
        return std::numeric_limits<float>::infinity();
    }
    return float(input.size()) / float(stream.total_out);
}

} // namespace murmelo::TextUtilities
