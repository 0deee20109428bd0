/*
 * Reads the online processor count from sysconf, falling back to 1 when the call fails or reports
 * none.
 */
#include "VentrixCore/Core/ConcurrencyUtilities.h"

#include <unistd.h>

namespace ventrix::ConcurrencyUtilities {

int activeProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace ventrix::ConcurrencyUtilities
