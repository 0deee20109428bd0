#pragma once

namespace ventrix::ConcurrencyUtilities {

/// The number of processor cores the operating system has online.
int activeProcessorCount();

} // namespace ventrix::ConcurrencyUtilities
