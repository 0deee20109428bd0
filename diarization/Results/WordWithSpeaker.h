#pragma once

#include "Murmelo/Decoding/WordTiming.h"

#include <cstdint>
#include <optional>

namespace voxtrel {

/// A recognized word and the one speaker it was given, if any.
struct WordWithSpeaker {
    murmelo::WordTiming wordTiming;
    std::optional<int64_t> speaker;

    bool operator==(const WordWithSpeaker &) const = default;
};

} // namespace voxtrel
