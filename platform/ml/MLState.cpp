/*
 * Reads the named state buffers. Each lookup returns a handle that shares the buffer, so writes
 * through it reach the state.
 */
#include "platform/ml/MLState.h"

#include "platform/ml/MLError.h"

namespace platform::ml {

std::set<std::string> MLState::names() const {
    std::set<std::string> names;
    for (const auto &entry : buffers_) names.insert(entry.first);
    return names;
}

// The returned copy shares its elements with the stored buffer; an unknown name throws instead of
// creating one.
MLMultiArray MLState::multiArray(const std::string &name) const {
    const auto found = buffers_.find(name);
    if (found == buffers_.end()) throw MLError(MLError::Code::stateMismatch, "The model state has no buffer named \"" + name + "\".");
    return found->second;
}

} // namespace platform::ml
