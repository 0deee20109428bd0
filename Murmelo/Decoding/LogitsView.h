#pragma once

#include "Murmelo/Decoding/Float16.h"
#include "Murmelo/Decoding/VectorMath.h"

#include <cstdint>

namespace murmelo {

/// The half-precision logits of the next token (the decoder's [1, 1, V] output), seen as V
/// elements along the last axis `stride` elements apart. Token id t is element t.
struct LogitsView {
    uint16_t *data = nullptr;
    int64_t count = 0;
    int64_t stride = 1;

    uint16_t &operator[](int64_t token) const { return data[token * stride]; }
    float value(int64_t token) const { return float16::toFloat(data[token * stride]); }

    /// Writes `half` at token ids from ..< to (nothing when from is not below to).
    void fill(int64_t from, int64_t to, uint16_t half) const {
        if (from >= to) return;
        if (stride == 1) {
            vectormath::fillHalves(data + from, to - from, half); // packed logits: vector stores
            return;
        }
        for (int64_t t = from; t < to; ++t) data[t * stride] = half;
    }
    /// Writes `half` at `token` when it lies inside 0 ..< count; other ids are skipped.
    void fillIfInside(int64_t token, uint16_t half) const {
        if (token >= 0 && token < count) data[token * stride] = half;
    }
};

} // namespace murmelo
