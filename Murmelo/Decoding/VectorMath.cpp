#include "Murmelo/Decoding/VectorMath.h"

#include "Murmelo/Decoding/Float16.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#define MURMELO_HAS_X86 1
#else
#define MURMELO_HAS_X86 0
#endif

namespace murmelo::vectormath {

namespace {

// Polynomial of the exponential after range reduction (single precision, no fused operations so
// the wide and plain versions agree bit for bit).
constexpr float kLog2e = 1.44269504088896341f;
constexpr float kLn2High = 0.693359375f;
constexpr float kLn2Low = -2.12194440e-4f;
constexpr float kUnderflow = -87.3365447505531f;
constexpr float kOverflow = 88.3762626647949f;
constexpr float kP0 = 1.9875691500e-4f;
constexpr float kP1 = 1.3981999507e-3f;
constexpr float kP2 = 8.3334519073e-3f;
constexpr float kP3 = 4.1665795894e-2f;
constexpr float kP4 = 1.6666665459e-1f;
constexpr float kP5 = 5.0000001201e-1f;

const float *halfTable() {
    static const std::unique_ptr<float[]> table = [] {
        auto values = std::make_unique<float[]>(65536);
        for (uint32_t h = 0; h < 65536; ++h) values[h] = float16::toFloat(uint16_t(h));
        return values;
    }();
    return table.get();
}

bool wideKernels() {
#if MURMELO_HAS_X86
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
    return supported;
#else
    return false;
#endif
}

#if MURMELO_HAS_X86
__attribute__((target("avx2,f16c"))) void widenWide(const uint16_t *halves, int64_t count, float *out) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(halves + i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(packed));
    }
    const float *table = halfTable();
    for (; i < count; ++i) out[i] = table[halves[i]];
}

__attribute__((target("avx2"))) float maximumWide(const float *values, int64_t count) {
    __m256 best = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) best = _mm256_max_ps(_mm256_loadu_ps(values + i), best);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, best);
    float result = lanes[0];
    for (int lane = 1; lane < 8; ++lane) result = lanes[lane] > result ? lanes[lane] : result;
    for (; i < count; ++i) result = values[i] > result ? values[i] : result;
    return result;
}

__attribute__((target("avx2"))) int64_t findFirstWide(const float *values, int64_t count, float target) {
    const __m256 wanted = _mm256_set1_ps(target);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(values + i), wanted, _CMP_EQ_OQ));
        if (mask != 0) return i + std::countr_zero(unsigned(mask));
    }
    for (; i < count; ++i) {
        if (values[i] == target) return i;
    }
    return -1;
}

__attribute__((target("avx2"))) inline __m256 exponentialWide(__m256 x) {
    const __m256 input = x;
    x = _mm256_min_ps(x, _mm256_set1_ps(kOverflow));
    x = _mm256_max_ps(x, _mm256_set1_ps(kUnderflow));
    __m256 fx = _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(kLog2e)), _mm256_set1_ps(0.5f));
    fx = _mm256_floor_ps(fx);
    x = _mm256_sub_ps(x, _mm256_mul_ps(fx, _mm256_set1_ps(kLn2High)));
    x = _mm256_sub_ps(x, _mm256_mul_ps(fx, _mm256_set1_ps(kLn2Low)));
    const __m256 z = _mm256_mul_ps(x, x);
    __m256 y = _mm256_set1_ps(kP0);
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(kP1));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(kP2));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(kP3));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(kP4));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(kP5));
    y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y, z), x), _mm256_set1_ps(1.0f));
    const __m256i exponent =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(fx), _mm256_set1_epi32(127)), 23);
    __m256 result = _mm256_mul_ps(y, _mm256_castsi256_ps(exponent));
    // Below the underflow limit (and -infinity) the value is exactly 0; NaN stays NaN.
    const __m256 tiny = _mm256_cmp_ps(input, _mm256_set1_ps(kUnderflow), _CMP_LT_OQ);
    result = _mm256_andnot_ps(tiny, result);
    const __m256 nan = _mm256_cmp_ps(input, input, _CMP_UNORD_Q);
    return _mm256_blendv_ps(result, input, nan);
}

__attribute__((target("avx2"))) double exponentialsWide(const float *values, int64_t count, float shift, float *out) {
    const __m256 shiftWide = _mm256_set1_ps(shift);
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 e = exponentialWide(_mm256_sub_ps(_mm256_loadu_ps(values + i), shiftWide));
        if (out) _mm256_storeu_ps(out + i, e);
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(e)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1)));
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    for (int64_t lane = 0; i < count; ++i, ++lane) {
        const float e = exponential(values[i] - shift);
        if (out) out[i] = e;
        lanes[lane] += double(e);
    }
    double total = 0;
    for (double lane : lanes) total += lane;
    return total;
}
#endif

double exponentialsPlain(const float *values, int64_t count, float shift, float *out) {
    double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int64_t whole = count - count % 8;
    for (int64_t i = 0; i < whole; ++i) {
        const float e = exponential(values[i] - shift);
        if (out) out[i] = e;
        lanes[i % 8] += double(e);
    }
    for (int64_t i = whole, lane = 0; i < count; ++i, ++lane) {
        const float e = exponential(values[i] - shift);
        if (out) out[i] = e;
        lanes[lane] += double(e);
    }
    double total = 0;
    for (double lane : lanes) total += lane;
    return total;
}

} // namespace

float exponential(float input) {
    if (std::isnan(input)) return input;
    if (input < kUnderflow) return 0.0f;
    float x = input < kOverflow ? input : kOverflow;
    float fx = std::floor(x * kLog2e + 0.5f);
    x = x - fx * kLn2High;
    x = x - fx * kLn2Low;
    const float z = x * x;
    float y = kP0;
    y = y * x + kP1;
    y = y * x + kP2;
    y = y * x + kP3;
    y = y * x + kP4;
    y = y * x + kP5;
    y = (y * z + x) + 1.0f;
    const uint32_t exponent = uint32_t(int32_t(fx) + 127) << 23;
    return y * std::bit_cast<float>(exponent);
}

void widenHalves(const uint16_t *halves, int64_t count, int64_t stride, float *out) {
#if MURMELO_HAS_X86
    if (stride == 1 && wideKernels()) {
        widenWide(halves, count, out);
        return;
    }
#endif
    const float *table = halfTable();
    for (int64_t i = 0; i < count; ++i) out[i] = table[halves[i * stride]];
}

float maximum(const float *values, int64_t count) {
#if MURMELO_HAS_X86
    if (wideKernels()) return maximumWide(values, count);
#endif
    float result = -std::numeric_limits<float>::infinity();
    for (int64_t i = 0; i < count; ++i) result = values[i] > result ? values[i] : result;
    return result;
}

int64_t argmax(const float *values, int64_t count) {
    if (count <= 0) return -1;
    const float best = maximum(values, count);
#if MURMELO_HAS_X86
    if (wideKernels()) return findFirstWide(values, count, best);
#endif
    for (int64_t i = 0; i < count; ++i) {
        if (values[i] == best) return i;
    }
    return -1;
}

double sumExponentials(const float *values, int64_t count, float shift) {
    return exponentials(values, count, shift, nullptr);
}

double exponentials(const float *values, int64_t count, float shift, float *out) {
#if MURMELO_HAS_X86
    if (wideKernels()) return exponentialsWide(values, count, shift, out);
#endif
    return exponentialsPlain(values, count, shift, out);
}

} // namespace murmelo::vectormath
