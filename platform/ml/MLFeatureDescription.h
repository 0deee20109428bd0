#pragma once

#include "platform/ml/MLMultiArrayDataType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ml {

/// One named multi-array feature of a model: an input, an output or a state.
struct MLFeatureDescription {
    std::string name;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
    std::vector<int64_t> shape;

    friend bool operator==(const MLFeatureDescription &, const MLFeatureDescription &) = default;
};

} // namespace platform::ml
