#pragma once

#include "platform/ml/MLMultiArray.h"

#include <optional>
#include <set>
#include <string>

namespace platform::ml {

/// Anything that answers a set of feature names and the multi-array of a named feature: the inputs a
/// caller hands to a prediction, and the outputs a prediction returns.
class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;

    virtual std::set<std::string> featureNames() const = 0;
    /// The array of that feature (sharing its elements), or absent for a name the provider does not know.
    virtual std::optional<MLMultiArray> featureValue(const std::string &name) const = 0;
};

} // namespace platform::ml
