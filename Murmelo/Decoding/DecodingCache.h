#pragma once

#include "platform/ml/MLMultiArray.h"

#include <optional>

namespace murmelo {

/// The caches at the end of a decoded window; the alignment weights feed word timings.
struct DecodingCache {
    std::optional<platform::ml::MLMultiArray> keyCache;
    std::optional<platform::ml::MLMultiArray> valueCache;
    std::optional<platform::ml::MLMultiArray> alignmentWeights;
};

} // namespace murmelo
