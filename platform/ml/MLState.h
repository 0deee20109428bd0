#pragma once

#include "platform/ml/MLMultiArray.h"

#include <map>
#include <set>
#include <string>

namespace platform::ml {

/// The state buffers of one stateful model run (for example a key-value cache), made by
/// MLModel::makeState() zero-filled with the declared types and shapes. Each stateful prediction hands
/// the buffers to the model and writes the model's new values back into the same arrays, so handles
/// taken with multiArray() see every update. Copies of an MLState share the buffers.
class MLState {
public:
    std::set<std::string> names() const;
    /// The buffer of that state (shared, writable); throws MLError (stateMismatch) for an unknown name.
    MLMultiArray multiArray(const std::string &name) const;
    const std::map<std::string, MLMultiArray> &buffers() const { return buffers_; }

private:
    friend class MLModel;
    explicit MLState(std::map<std::string, MLMultiArray> buffers) : buffers_(std::move(buffers)) {}

    std::map<std::string, MLMultiArray> buffers_;
};

} // namespace platform::ml
