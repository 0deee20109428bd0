#pragma once

#include <string>

namespace voxtrel {

/// Durations and counters of one diarization, as a one-line and a multi-line text.
class DiarizationTimings {
public:
    virtual ~DiarizationTimings() = default;
    virtual std::string description() const = 0;
    virtual std::string debugDescription() const = 0;
};

} // namespace voxtrel
