/*
 * Float and half-precision kernels for maxima and sums of exponentials, each with a sixteen-lane,
 * an eight-lane and a plain version chosen at run time by cached CPU checks. The public functions
 * at the end dispatch: strided input takes the plain or table path, and contiguous input takes the
 * widest kernel the processor supports. Half maxima work on unsigned keys that order halves like
 * their values, so integer max instructions can compare them. Every exponential sum uses
 * 64-element blocks with eight float lanes feeding eight double lanes, and tails go through the
 * scalar exponential, so all versions return the same bits.
 */
#include "Murmelo/Decoding/VectorMath.h"

#include "Murmelo/Decoding/Float16.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
// GCC 12 takes the undefined lanes its own 512-bit intrinsics start from for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define MURMELO_HAS_X86 1
#else
// Without x86 the wide kernels are not compiled, and each dispatcher falls through to its plain
// loop.
#define MURMELO_HAS_X86 0
#endif

namespace murmelo::vectormath {

namespace {

// Polynomial of the exponential after range reduction, in single precision. Every version performs
// the same operations in the same order (fused where the others fuse), so they agree bit for bit;
// the polynomial is evaluated in Estrin's form, whose short dependency chains keep vector units busy.
constexpr float kLog2e = 1.44269504088896341f;
// ln 2 is split in two parts: n·kLn2High is subtracted first and n·kLn2Low second, so r = x − n·ln
// 2 keeps precision that a single float constant would lose.
constexpr float kLn2High = 0.693359375f;
constexpr float kLn2Low = -2.12194440e-4f;
// Inputs are clamped to [kUnderflow, kOverflow] before the exponent is built, so n stays small
// enough for the bit arithmetic; inputs above kOverflow give the same result as kOverflow itself.
constexpr float kUnderflow = -87.3365447505531f;
constexpr float kOverflow = 88.3762626647949f;
// x·log2(e) plus 1.5 · 2^23 holds x·log2(e) rounded to the nearest integer in its low mantissa bits.
constexpr float kRoundingShift = 12582912.0f;
// The bit pattern of kRoundingShift: subtracting it from the bits of shifted leaves n, since one
// unit in the last place of shifted is 1 in this range.
constexpr int32_t kRoundingShiftBits = 0x4B400000;
constexpr float kP0 = 1.9875691500e-4f;
constexpr float kP1 = 1.3981999507e-3f;
constexpr float kP2 = 8.3334519073e-3f;
constexpr float kP3 = 4.1665795894e-2f;
constexpr float kP4 = 1.6666665459e-1f;
constexpr float kP5 = 5.0000001201e-1f;
// Block length shared by every exponential sum; all versions must use it so that their partial
// sums match.
constexpr int64_t kBlock = 64;

// Maps each of the 65536 half bit patterns to its float; it is built on the first call, its static
// initialisation is thread-safe, and the table lives until exit.
const float *halfTable() {
    static const std::unique_ptr<float[]> table = [] {
        auto values = std::make_unique<float[]>(65536);
        for (uint32_t h = 0; h < 65536; ++h) values[h] = float16::toFloat(uint16_t(h));
        return values;
    }();
    return table.get();
}

// Returns a key whose unsigned order matches the value order of the halves: positive halves get
// the top bit set, and negative ones are inverted so that larger magnitudes sort lower. For
// example, +0 (0x0000) gives 0x8000 and −0 (0x8000) gives 0x7FFF. Key 0 could only come from
// 0xFFFF, which is itself a NaN, so 0 marks that there is no value.
uint16_t halfKey(uint16_t h) {
    if ((h & 0x7FFF) > 0x7C00) return 0; // NaN
    return (h & 0x8000) ? uint16_t(~h) : uint16_t(h | 0x8000);
}

// Inverse of halfKey for every non-NaN half.
uint16_t halfOfKey(uint16_t key) { return (key & 0x8000) ? uint16_t(key ^ 0x8000) : uint16_t(~key); }

bool wideKernels() {
#if MURMELO_HAS_X86
    // Checked once and cached; the eight-lane kernels need f16c for the half conversions and fma
    // for the fused operations.
    static const bool supported =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

// Sixteen lanes per instruction where the processor has them: the same arithmetic lane by lane and
// the same summation order, so results match the eight-lane and plain versions bit for bit.
bool widestKernels() {
#if MURMELO_HAS_X86
    // Also requires the eight-lane set, since the sixteen-lane kernels mix in AVX2 instructions.
    static const bool supported =
        wideKernels() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return supported;
#else
    return false;
#endif
}

#if MURMELO_HAS_X86
__attribute__((target("avx2,f16c"))) void widenWide(const uint16_t *halves, int64_t count, float *out) {
    int64_t i = 0;
    // Converts eight halves at a time in hardware; the remaining fewer than eight go through the
    // table.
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
    // The loaded values come first: when an operand is NaN the instruction returns the second one,
    // so NaN lanes keep best.
    for (; i + 8 <= count; i += 8) best = _mm256_max_ps(_mm256_loadu_ps(values + i), best);
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, best);
    float result = lanes[0];
    // Folds the lanes, then the tail; a NaN never compares greater, so it never replaces result,
    // and empty or all-NaN input returns -infinity.
    for (int lane = 1; lane < 8; ++lane) result = lanes[lane] > result ? lanes[lane] : result;
    for (; i < count; ++i) result = values[i] > result ? values[i] : result;
    return result;
}

__attribute__((target("avx2"))) int64_t findFirstWide(const float *values, int64_t count, float target) {
    const __m256 wanted = _mm256_set1_ps(target);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // Ordered equality is false for NaN, so a NaN target finds nothing; countr_zero of the
        // sign mask gives the first matching lane.
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(values + i), wanted, _CMP_EQ_OQ));
        if (mask != 0) return i + std::countr_zero(unsigned(mask));
    }
    for (; i < count; ++i) {
        if (values[i] == target) return i;
    }
    return -1;
}

__attribute__((target("avx2,fma"))) inline __m256 exponentialWide(__m256 x) {
    const __m256 input = x;
    // The constant first: a NaN is the second operand and passes through both.
    x = _mm256_min_ps(_mm256_set1_ps(kOverflow), x);
    x = _mm256_max_ps(_mm256_set1_ps(kUnderflow), x);
    // Adding kRoundingShift rounds x·log2(e) to the integer n in the low mantissa bits, and
    // subtracting it again gives n as a float. Example: x = 1 gives n = 1, r ≈ 1 − 0.693 = 0.307,
    // polynomial ≈ 1.359, and times 2^1 the result is ≈ 2.718.
    const __m256 shifted = _mm256_fmadd_ps(x, _mm256_set1_ps(kLog2e), _mm256_set1_ps(kRoundingShift));
    const __m256 n = _mm256_sub_ps(shifted, _mm256_set1_ps(kRoundingShift));
    __m256 r = _mm256_fmadd_ps(n, _mm256_set1_ps(-kLn2High), x);
    r = _mm256_fmadd_ps(n, _mm256_set1_ps(-kLn2Low), r);
    const __m256 z = _mm256_mul_ps(r, r);
    const __m256 a = _mm256_fmadd_ps(_mm256_set1_ps(kP0), r, _mm256_set1_ps(kP1));
    const __m256 b = _mm256_fmadd_ps(_mm256_set1_ps(kP2), r, _mm256_set1_ps(kP3));
    const __m256 c = _mm256_fmadd_ps(_mm256_set1_ps(kP4), r, _mm256_set1_ps(kP5));
    const __m256 y = _mm256_fmadd_ps(_mm256_fmadd_ps(a, z, b), z, c);
    const __m256 polynomial = _mm256_add_ps(_mm256_fmadd_ps(y, z, r), _mm256_set1_ps(1.0f));
    // Takes n from the bits of shifted, adds the bias 127 and moves the sum into the exponent
    // field, which gives the float 2^n.
    const __m256i exponent = _mm256_slli_epi32(
        _mm256_add_epi32(_mm256_castps_si256(shifted), _mm256_set1_epi32(127 - kRoundingShiftBits)), 23);
    const __m256 result = _mm256_mul_ps(polynomial, _mm256_castsi256_ps(exponent));
    // Below the underflow limit (and -infinity) the value is exactly 0.
    return _mm256_andnot_ps(_mm256_cmp_ps(input, _mm256_set1_ps(kUnderflow), _CMP_LT_OQ), result);
}

// Sums run in blocks of 64 elements: eight float lanes inside a block, then each lane's block sum
// joins a double lane. Tail elements go to the double lanes one by one.
__attribute__((target("avx2,fma"))) double exponentialsWide(const float *values, int64_t count, float shift, float *out) {
    const __m256 shiftWide = _mm256_set1_ps(shift);
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        __m256 block = _mm256_setzero_ps();
        for (int64_t k = 0; k < kBlock; k += 8) {
            // Element i+k+j goes into float lane j, the same lane that block[k % 8] uses in
            // exponentialsPlain.
            const __m256 e = exponentialWide(_mm256_sub_ps(_mm256_loadu_ps(values + i + k), shiftWide));
            if (out) _mm256_storeu_ps(out + i + k, e);
            block = _mm256_add_ps(block, e);
        }
        // After each 64-element block, lanes 0–3 are widened to double and added to low, and lanes
        // 4–7 to high.
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(block)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(block, 1)));
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    // Tail elements after the last full block go round-robin to the double lanes, starting at lane
    // 0; for count 70, elements 64 to 69 join lanes 0 to 5.
    for (int64_t lane = 0; i < count; ++i, lane = (lane + 1) % 8) {
        const float e = exponential(values[i] - shift);
        if (out) out[i] = e;
        lanes[lane] += double(e);
    }
    double total = 0;
    // Lanes are added in order 0 to 7 in every version, so the total does not depend on the
    // machine.
    for (double lane : lanes) total += lane;
    return total;
}

__attribute__((target("avx512f"))) inline __m512 exponentialWidest(__m512 x) {
    const __m512 input = x;
    x = _mm512_min_ps(_mm512_set1_ps(kOverflow), x);
    x = _mm512_max_ps(_mm512_set1_ps(kUnderflow), x);
    const __m512 shifted = _mm512_fmadd_ps(x, _mm512_set1_ps(kLog2e), _mm512_set1_ps(kRoundingShift));
    const __m512 n = _mm512_sub_ps(shifted, _mm512_set1_ps(kRoundingShift));
    __m512 r = _mm512_fmadd_ps(n, _mm512_set1_ps(-kLn2High), x);
    r = _mm512_fmadd_ps(n, _mm512_set1_ps(-kLn2Low), r);
    const __m512 z = _mm512_mul_ps(r, r);
    const __m512 a = _mm512_fmadd_ps(_mm512_set1_ps(kP0), r, _mm512_set1_ps(kP1));
    const __m512 b = _mm512_fmadd_ps(_mm512_set1_ps(kP2), r, _mm512_set1_ps(kP3));
    const __m512 c = _mm512_fmadd_ps(_mm512_set1_ps(kP4), r, _mm512_set1_ps(kP5));
    const __m512 y = _mm512_fmadd_ps(_mm512_fmadd_ps(a, z, b), z, c);
    const __m512 polynomial = _mm512_add_ps(_mm512_fmadd_ps(y, z, r), _mm512_set1_ps(1.0f));
    const __m512i exponent = _mm512_slli_epi32(
        _mm512_add_epi32(_mm512_castps_si512(shifted), _mm512_set1_epi32(127 - kRoundingShiftBits)), 23);
    const __m512 result = _mm512_mul_ps(polynomial, _mm512_castsi512_ps(exponent));
    // The ordered comparison is false for NaN, so NaN lanes keep the NaN that passed through the
    // clamps; only lanes below kUnderflow become 0.
    const __mmask16 tiny = _mm512_cmp_ps_mask(input, _mm512_set1_ps(kUnderflow), _CMP_LT_OQ);
    return _mm512_maskz_mov_ps(__mmask16(~tiny), result);
}

// As exponentialsWide: the eight-lane block sum takes the low then the high half of each sixteen.
__attribute__((target("avx512f,avx2"))) inline __m256 addBothHalves(__m256 block, __m512 e) {
    // Sixteen-lane elements j and j+8 join block lane j in that order, the same sequence as two
    // eight-lane steps.
    block = _mm256_add_ps(block, _mm512_castps512_ps256(e));
    return _mm256_add_ps(block, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(e), 1)));
}

__attribute__((target("avx512f,avx2,fma"))) double exponentialsWidest(const float *values, int64_t count, float shift,
                                                                      float *out) {
    // Same structure as exponentialsWide with sixteen lanes per step, so each block takes four
    // steps instead of eight.
    const __m512 shiftWide = _mm512_set1_ps(shift);
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        __m256 block = _mm256_setzero_ps();
        for (int64_t k = 0; k < kBlock; k += 16) {
            const __m512 e = exponentialWidest(_mm512_sub_ps(_mm512_loadu_ps(values + i + k), shiftWide));
            if (out) _mm512_storeu_ps(out + i + k, e);
            block = addBothHalves(block, e);
        }
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(block)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(block, 1)));
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    for (int64_t lane = 0; i < count; ++i, lane = (lane + 1) % 8) {
        const float e = exponential(values[i] - shift);
        if (out) out[i] = e;
        lanes[lane] += double(e);
    }
    double total = 0;
    for (double lane : lanes)
        total += lane;
    return total;
}

// Half form of exponentialsWidest without output. Each step converts sixteen halves in hardware,
// and tails are widened through the table before the scalar exponential, matching the plain path
// that widens first.
__attribute__((target("avx512f,avx2,fma,f16c"))) double sumExponentialsOfHalvesWidest(const uint16_t *halves,
                                                                                      int64_t count, float shift) {
    const __m512 shiftWide = _mm512_set1_ps(shift);
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        __m256 block = _mm256_setzero_ps();
        for (int64_t k = 0; k < kBlock; k += 16) {
            const __m512 x = _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(halves + i + k)));
            block = addBothHalves(block, exponentialWidest(_mm512_sub_ps(x, shiftWide)));
        }
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(block)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(block, 1)));
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    const float *table = halfTable();
    for (int64_t lane = 0; i < count; ++i, lane = (lane + 1) % 8)
        lanes[lane] += double(exponential(table[halves[i]] - shift));
    double total = 0;
    for (double lane : lanes)
        total += lane;
    return total;
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i keysOfWidest(__m512i h) {
    // The arithmetic shift gives all ones for negative halves and zero otherwise, so the XOR
    // inverts negatives and sets only the top bit of positives, as halfKey does.
    const __m512i negative = _mm512_srai_epi16(h, 15);
    const __m512i key = _mm512_xor_si512(h, _mm512_or_si512(negative, _mm512_set1_epi16(int16_t(0x8000))));
    // Clearing the sign bit first keeps both operands non-negative, so the signed 16-bit
    // comparison still picks out the NaN patterns.
    const __mmask32 nan =
        _mm512_cmpgt_epi16_mask(_mm512_and_si512(h, _mm512_set1_epi16(0x7FFF)), _mm512_set1_epi16(0x7C00));
    return _mm512_maskz_mov_epi16(__mmask32(~nan), key);
}

/// The largest key of `count` halves (0 when none); with `position`, also the first position holding it.
__attribute__((target("avx512f,avx512bw"))) uint16_t largestKeyWidest(const uint16_t *halves, int64_t count,
                                                                      int64_t *position) {
    // First pass: the unsigned maximum of the keys over 32-half chunks, then over the 32 lanes and
    // the scalar tail.
    __m512i best = _mm512_setzero_si512();
    int64_t i = 0;
    for (; i + 32 <= count; i += 32)
        best = _mm512_max_epu16(best, keysOfWidest(_mm512_loadu_si512(halves + i)));
    alignas(64) uint16_t lanes[32];
    _mm512_store_si512(lanes, best);
    uint16_t bestKey = 0;
    for (uint16_t lane : lanes)
        bestKey = lane > bestKey ? lane : bestKey;
    for (int64_t k = i; k < count; ++k) {
        const uint16_t key = halfKey(halves[k]);
        bestKey = key > bestKey ? key : bestKey;
    }
    // Position is searched only when the caller asks for it and a non-NaN value exists; otherwise
    // it is left as the caller set it.
    if (!position || bestKey == 0) return bestKey;
    const __m512i wanted = _mm512_set1_epi16(int16_t(bestKey));
    // A second pass from the start finds the first position of bestKey; one always exists, since
    // bestKey came from these halves.
    for (i = 0; i + 32 <= count; i += 32) {
        const __mmask32 mask = _mm512_cmpeq_epi16_mask(keysOfWidest(_mm512_loadu_si512(halves + i)), wanted);
        if (mask != 0) {
            *position = i + std::countr_zero(uint32_t(mask));
            return bestKey;
        }
    }
    for (int64_t k = i; k < count; ++k) {
        if (halfKey(halves[k]) == bestKey) {
            *position = k;
            return bestKey;
        }
    }
    return bestKey;
}

// Halves ordered as unsigned keys: negative values reversed below the positive ones; NaN gets the
// lowest key so that it never wins.
__attribute__((target("avx2"))) inline __m256i keysOf(__m256i h) {
    const __m256i negative = _mm256_srai_epi16(h, 15);
    const __m256i key = _mm256_xor_si256(h, _mm256_or_si256(negative, _mm256_set1_epi16(int16_t(0x8000))));
    const __m256i nan = _mm256_cmpgt_epi16(_mm256_and_si256(h, _mm256_set1_epi16(0x7FFF)), _mm256_set1_epi16(0x7C00));
    // The comparison leaves NaN lanes all ones, so andnot sets their keys to 0.
    return _mm256_andnot_si256(nan, key);
}

__attribute__((target("avx2"))) uint16_t largestKeyWide(const uint16_t *halves, int64_t count, int64_t *position) {
    __m256i best = _mm256_setzero_si256();
    int64_t i = 0;
    // Same two passes as largestKeyWidest, with sixteen halves per step.
    for (; i + 16 <= count; i += 16) {
        best = _mm256_max_epu16(best, keysOf(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(halves + i))));
    }
    alignas(32) uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), best);
    uint16_t bestKey = 0;
    for (uint16_t lane : lanes) bestKey = lane > bestKey ? lane : bestKey;
    for (int64_t k = i; k < count; ++k) {
        const uint16_t key = halfKey(halves[k]);
        bestKey = key > bestKey ? key : bestKey;
    }
    if (!position || bestKey == 0) return bestKey;
    const __m256i wanted = _mm256_set1_epi16(int16_t(bestKey));
    for (i = 0; i + 16 <= count; i += 16) {
        const __m256i keys = keysOf(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(halves + i)));
        // The byte mask has two bits per 16-bit lane, so the lane is countr_zero / 2: a match in
        // lane 3 sets bits 6 and 7 and gives 3.
        const unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(keys, wanted)));
        if (mask != 0) {
            *position = i + std::countr_zero(mask) / 2;
            return bestKey;
        }
    }
    for (int64_t k = i; k < count; ++k) {
        if (halfKey(halves[k]) == bestKey) {
            *position = k;
            return bestKey;
        }
    }
    return bestKey;
}

__attribute__((target("avx2,fma,f16c"))) double sumExponentialsOfHalvesWide(const uint16_t *halves, int64_t count,
                                                                          float shift) {
    // Eight-lane half version of the exponential sum, with the same block, lane and tail order as
    // exponentialsWide.
    const __m256 shiftWide = _mm256_set1_ps(shift);
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        __m256 block = _mm256_setzero_ps();
        for (int64_t k = 0; k < kBlock; k += 8) {
            const __m256 x = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(halves + i + k)));
            block = _mm256_add_ps(block, exponentialWide(_mm256_sub_ps(x, shiftWide)));
        }
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(block)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(block, 1)));
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    const float *table = halfTable();
    for (int64_t lane = 0; i < count; ++i, lane = (lane + 1) % 8) lanes[lane] += double(exponential(table[halves[i]] - shift));
    double total = 0;
    for (double lane : lanes) total += lane;
    return total;
}
#endif

// Reference version with the same exponential, the same blocks and the same lane order as the
// vector kernels, so its result does not depend on the processor.
double exponentialsPlain(const float *values, int64_t count, float shift, float *out) {
    double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        float block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int64_t k = 0; k < kBlock; ++k) {
            const float e = exponential(values[i + k] - shift);
            if (out) out[i + k] = e;
            // block[k % 8] plays the role of float lane k % 8 in the eight-lane kernels.
            block[k % 8] += e;
        }
        for (int lane = 0; lane < 8; ++lane) lanes[lane] += double(block[lane]);
    }
    for (int64_t lane = 0; i < count; ++i, lane = (lane + 1) % 8) {
        const float e = exponential(values[i] - shift);
        if (out) out[i] = e;
        lanes[lane] += double(e);
    }
    double total = 0;
    for (double lane : lanes) total += lane;
    return total;
}

// Returns the largest key of the halves stride apart, with position counted in strided elements;
// the key is 0 when count is 0 or every half is NaN.
uint16_t largestKey(const uint16_t *halves, int64_t count, int64_t stride, int64_t *position) {
#if MURMELO_HAS_X86
    // The vector kernels load contiguous halves, so they serve stride 1 only.
    if (stride == 1 && widestKernels()) return largestKeyWidest(halves, count, position);
    if (stride == 1 && wideKernels()) return largestKeyWide(halves, count, position);
#endif
    uint16_t bestKey = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t key = halfKey(halves[i * stride]);
        // The strict comparison keeps the first position of the largest key.
        if (key > bestKey) {
            bestKey = key;
            if (position) *position = i;
        }
    }
    return bestKey;
}

#if MURMELO_HAS_X86
// Returns how many halves it wrote, a multiple of 16, so fillHalves writes the rest one by one.
__attribute__((target("avx2"))) int64_t fillWide(uint16_t *halves, int64_t count, uint16_t value) {
    const __m256i pattern = _mm256_set1_epi16(int16_t(value));
    int64_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(halves + i), pattern);
    return i;
}
#endif

} // namespace

void fillHalves(uint16_t *halves, int64_t count, uint16_t value) {
    int64_t i = 0;
#if MURMELO_HAS_X86
    if (wideKernels()) i = fillWide(halves, count, value);
#endif
    for (; i < count; ++i)
        halves[i] = value;
}

float exponential(float input) {
    // NaN is returned as given, and anything below kUnderflow, −infinity included, returns exactly
    // 0, matching the vector masks.
    if (std::isnan(input)) return input;
    if (input < kUnderflow) return 0.0f;
    const float x = input < kOverflow ? input : kOverflow;
    // std::fma rounds once, like the fused vector instructions, which keeps the scalar and vector
    // results identical.
    const float shifted = std::fma(x, kLog2e, kRoundingShift);
    const float n = shifted - kRoundingShift;
    float r = std::fma(n, -kLn2High, x);
    r = std::fma(n, -kLn2Low, r);
    const float z = r * r;
    const float a = std::fma(kP0, r, kP1);
    const float b = std::fma(kP2, r, kP3);
    const float c = std::fma(kP4, r, kP5);
    const float y = std::fma(std::fma(a, z, b), z, c);
    const float polynomial = std::fma(y, z, r) + 1.0f;
    // Same exponent construction as the vector kernels; for n = 1 the bits become 128 << 23, which
    // is the float 2.
    const int32_t exponent = (std::bit_cast<int32_t>(shifted) + (127 - kRoundingShiftBits)) << 23;
    return polynomial * std::bit_cast<float>(exponent);
}

void widenHalves(const uint16_t *halves, int64_t count, int64_t stride, float *out) {
#if MURMELO_HAS_X86
    if (stride == 1 && wideKernels()) {
        widenWide(halves, count, out);
        return;
    }
#endif
    // Strided input, and any input on processors without the eight-lane set, converts element by
    // element through the table.
    const float *table = halfTable();
    for (int64_t i = 0; i < count; ++i) out[i] = table[halves[i * stride]];
}

float maximumOfHalves(const uint16_t *halves, int64_t count, int64_t stride, int64_t &position) {
    // Set to -1 first, because largestKey leaves position untouched when it finds no key.
    position = -1;
    const uint16_t bestKey = largestKey(halves, count, stride, &position);
    if (bestKey == 0) {
        position = -1;
        return -std::numeric_limits<float>::infinity();
    }
    return float16::toFloat(halfOfKey(bestKey));
}

float maximumOfHalves(const uint16_t *halves, int64_t count, int64_t stride) {
    const uint16_t bestKey = largestKey(halves, count, stride, nullptr);
    return bestKey == 0 ? -std::numeric_limits<float>::infinity() : float16::toFloat(halfOfKey(bestKey));
}

double sumExponentialsOfHalves(const uint16_t *halves, int64_t count, int64_t stride, float shift) {
#if MURMELO_HAS_X86
    if (stride == 1 && widestKernels()) return sumExponentialsOfHalvesWidest(halves, count, shift);
    if (stride == 1 && wideKernels()) return sumExponentialsOfHalvesWide(halves, count, shift);
#endif
    // A per-thread buffer reused across calls; it only grows, so it keeps the memory of the
    // largest count that thread has seen.
    thread_local std::vector<float> widened;
    if (int64_t(widened.size()) < count) widened.resize(size_t(count));
    // Widening first and then summing with exponentialsPlain gives the same block and lane order
    // as the half kernels.
    widenHalves(halves, count, stride, widened.data());
    return exponentialsPlain(widened.data(), count, shift, nullptr);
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
    // Two passes: the maximum first, then its first position. The result is -1 when every value is
    // NaN, since maximum then returns -infinity and no element equals it.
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

// Picks the widest kernel the processor supports; all three share one summation order, so the
// choice affects speed only.
double exponentials(const float *values, int64_t count, float shift, float *out) {
#if MURMELO_HAS_X86
    if (widestKernels()) return exponentialsWidest(values, count, shift, out);
    if (wideKernels()) return exponentialsWide(values, count, shift, out);
#endif
    return exponentialsPlain(values, count, shift, out);
}

} // namespace murmelo::vectormath
