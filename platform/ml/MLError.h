#pragma once

#include <stdexcept>
#include <string>

namespace platform::ml {

/// A failure to create an array, load a model or run a prediction. `what()` is the message for the
/// user; `code()` tells the cases apart for callers and tests.
class MLError : public std::runtime_error {
public:
    enum class Code {
        invalidArray,        // a multi-array or pixel buffer that cannot exist (negative size, overflow, bad strides)
        fileMissing,         // the model path, or the archive inside a compiled-model folder, is not there
        invalidArchive,      // the file is not a readable model archive, or lacks forward / description.json
        invalidDescription,  // description.json is not a valid model description
        modelUnloaded,       // a prediction after unload()
        featureMissing,      // a declared input or output is absent
        featureType,         // a feature of the wrong element type
        featureShape,        // a feature of the wrong shape
        stateMismatch,       // a state missing, not wanted, or made by a different model
        predictionFailed,    // the model itself failed while running
    };

    MLError(Code code, const std::string &message) : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace platform::ml
