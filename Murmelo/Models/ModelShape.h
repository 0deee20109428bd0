#pragma once

#include "platform/ml/MLModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace murmelo {

/// One dimension of a model feature's shape, read from the model description: nothing when there
/// is no model, no feature of that name, or no such dimension.
inline std::optional<int64_t> modelDimension(const std::shared_ptr<platform::ml::MLModel> &model, std::string_view feature, size_t index,
                                             bool isInput) {
    if (!model) return std::nullopt;
    const auto &description = model->modelDescription();
    const auto *found = isInput ? description.input(feature) : description.output(feature);
    if (found == nullptr || index >= found->shape.size()) return std::nullopt;
    return found->shape[index];
}

} // namespace murmelo
