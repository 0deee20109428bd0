#pragma once

#include "platform/ml/MLFeatureProvider.h"

#include <map>

namespace platform::ml {

/// A feature provider over a map of names to arrays; predictions return their outputs in one.
class MLDictionaryFeatureProvider : public MLFeatureProvider {
public:
    MLDictionaryFeatureProvider() = default;
    explicit MLDictionaryFeatureProvider(std::map<std::string, MLMultiArray> features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<MLMultiArray> featureValue(const std::string &name) const override;

    const std::map<std::string, MLMultiArray> &dictionary() const { return features_; }

private:
    std::map<std::string, MLMultiArray> features_;
};

} // namespace platform::ml
