/*
 * Converts arrays between half and single precision. On x86 it uses the processor's conversion
 * instructions when the running processor has them, and Float16's scalar conversions otherwise.
 * Each conversion first runs the widest block loop available, then the eight-wide loop on what is
 * left, then converts the last few elements one at a time. Each block function returns how many
 * elements it handled, so the next stage starts there. Feature checks run once and are cached in
 * function-local statics.
 */
#include "platform/ml/Float16.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 takes the undefined lanes its own 512-bit intrinsics start from for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define QUILLON_HAVE_F16C_PATH 1
#endif

namespace platform::ml {

namespace {

#ifdef QUILLON_HAVE_F16C_PATH
// Needs both F16C and AVX, because the eight-wide loops keep their floats in 256-bit registers.
bool processorConvertsHalves() {
    static const bool supported = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    return supported;
}

// True only when processorConvertsHalves is also true, so the 16-wide stage is always followed by
// the eight-wide one.
bool processorHasWideVectors() {
    static const bool supported = processorConvertsHalves() && __builtin_cpu_supports("avx512f");
    return supported;
}

// Sixteen at a time where the processor has 512-bit vectors: half the conversion instructions of the
// eight-wide loops. Both widths round the same way (to nearest, ties to even).
__attribute__((target("avx512f"))) std::size_t widenBlocks16(const Float16 *source, float *destination,
                                                             std::size_t count) {
    // i stops at the largest multiple of 16 not above count, and that is what it returns; the
    // caller converts the remainder. Each step loads 16 halves (256 bits) without needing
    // alignment.
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i halves = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i));
        _mm512_storeu_ps(destination + i, _mm512_cvtph_ps(halves));
    }
    return i;
}

__attribute__((target("avx512f"))) std::size_t narrowBlocks16(const float *source, Float16 *destination,
                                                              std::size_t count) {
    std::size_t i = 0;
    // Mirrors widenBlocks16: each step rounds 16 floats to 16 halves, and the function returns the
    // multiple of 16 it stopped at.
    for (; i + 16 <= count; i += 16) {
        const __m512 floats = _mm512_loadu_ps(source + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + i),
                            _mm512_cvtps_ph(floats, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    return i;
}

__attribute__((target("avx,f16c"))) std::size_t widenBlocks(const Float16 *source, float *destination,
                                                           std::size_t count) {
    // Same pattern, eight at a time: 8 halves (128 bits) widen to 8 floats (256 bits).
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(halves));
    }
    return i;
}

__attribute__((target("avx,f16c"))) std::size_t narrowBlocks(const float *source, Float16 *destination,
                                                            std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 floats = _mm256_loadu_ps(source + i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i),
                         _mm256_cvtps_ph(floats, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    return i;
}
#endif

} // namespace

// For count 45 on a processor with 512-bit vectors: the 16-wide loop does 32, the eight-wide loop
// does 8 more (done is 40), and the scalar loop does the last 5. Without F16C, done stays 0 and
// every element goes through toFloat.
void convertFloat16ToFloat(const Float16 *source, float *destination, std::size_t count) {
    std::size_t done = 0;
#ifdef QUILLON_HAVE_F16C_PATH
    if (processorHasWideVectors()) done = widenBlocks16(source, destination, count);
    if (processorConvertsHalves()) done += widenBlocks(source + done, destination + done, count - done);
#endif
    for (std::size_t i = done; i < count; ++i) destination[i] = source[i].toFloat();
}

// Same staging as the widening path, so for count 45 the split is again 32, 8 and 5.
void convertFloatToFloat16(const float *source, Float16 *destination, std::size_t count) {
    std::size_t done = 0;
#ifdef QUILLON_HAVE_F16C_PATH
    if (processorHasWideVectors()) done = narrowBlocks16(source, destination, count);
    if (processorConvertsHalves()) done += narrowBlocks(source + done, destination + done, count - done);
#endif
    for (std::size_t i = done; i < count; ++i) destination[i] = Float16::fromFloat(source[i]);
}

} // namespace platform::ml
