/*
 * Builds the error's message from its code, so each code carries one fixed text.
 */
#include "VentrixCore/Core/MLMultiArrayCreationError.h"

namespace ventrix {

namespace {

const char *describe(MLMultiArrayCreationError::Code code) {
    switch (code) {
    case MLMultiArrayCreationError::Code::pixelBufferFailed: return "Failed to create IOSurface-backed pixel buffer for MLMultiArray";
    }
    // Fallback text for a value outside the listed codes.
    return "Failed to create MLMultiArray";
}

} // namespace

MLMultiArrayCreationError::MLMultiArrayCreationError(Code code) : std::runtime_error(describe(code)), code_(code) {}

} // namespace ventrix
