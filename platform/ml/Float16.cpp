#include "platform/ml/Float16.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUILLON_HAVE_F16C_PATH 1
#endif

namespace platform::ml {

namespace {

#ifdef QUILLON_HAVE_F16C_PATH
bool processorConvertsHalves() {
    static const bool supported = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    return supported;
}

__attribute__((target("avx,f16c"))) std::size_t widenBlocks(const Float16 *source, float *destination,
                                                           std::size_t count) {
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

void convertFloat16ToFloat(const Float16 *source, float *destination, std::size_t count) {
    std::size_t done = 0;
#ifdef QUILLON_HAVE_F16C_PATH
    if (processorConvertsHalves()) done = widenBlocks(source, destination, count);
#endif
    for (std::size_t i = done; i < count; ++i) destination[i] = source[i].toFloat();
}

void convertFloatToFloat16(const float *source, Float16 *destination, std::size_t count) {
    std::size_t done = 0;
#ifdef QUILLON_HAVE_F16C_PATH
    if (processorConvertsHalves()) done = narrowBlocks(source, destination, count);
#endif
    for (std::size_t i = done; i < count; ++i) destination[i] = Float16::fromFloat(source[i]);
}

} // namespace platform::ml
