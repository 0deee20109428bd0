#pragma once

namespace voxtrel {

/// Per-run choices handed to a diarizer; each diarizer honours its own kind and treats any other
/// as absent.
struct DiarizationOptions {
    virtual ~DiarizationOptions() = default;
};

} // namespace voxtrel
