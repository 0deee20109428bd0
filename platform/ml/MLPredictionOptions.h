#pragma once

namespace platform::ml {

/// Per-prediction options. The engines pass the defaults; there is nothing to choose on this system,
/// but the type keeps their prediction calls shaped as they are written.
struct MLPredictionOptions {};

} // namespace platform::ml
