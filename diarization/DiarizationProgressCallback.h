#pragma once

#include "VentrixCore/Core/Progress.h"

#include <functional>

namespace voxtrel {

/// Receives a run's progress object (100 units) whenever its completed count rises.
using DiarizationProgressCallback = std::function<void(const ventrix::Progress &)>;

} // namespace voxtrel
