/*
 * Answers feature lookups from the name-to-array map it was built with. Names come from the map's
 * keys in sorted order, and an unknown name gives an empty optional.
 */
#include "platform/ml/MLDictionaryFeatureProvider.h"

namespace platform::ml {

std::set<std::string> MLDictionaryFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto &entry : features_) names.insert(entry.first);
    return names;
}

std::optional<MLMultiArray> MLDictionaryFeatureProvider::featureValue(const std::string &name) const {
    const auto found = features_.find(name);
    if (found == features_.end()) return std::nullopt;
    return found->second;
}

} // namespace platform::ml
