#pragma once

#include <string>

namespace ventrix::SystemInfo {

// Facts about this machine, each read once on first use (safely from any thread) and kept for
// the life of the process. A fact the system does not provide is an empty text.

/// The machine's product name (DMI), e.g. "ThinkPad X1 Carbon Gen 9".
const std::string &hardwareModel();
/// The processor's model name.
const std::string &cpuBrandString();
/// Physical cores per processor package.
const std::string &cpuCoreCount();
/// Hardware threads online.
const std::string &cpuThreadCount();
/// The processor vendor, e.g. "GenuineIntel".
const std::string &cpuVendor();
/// The processor family number.
const std::string &cpuFamily();

/// Reads one system value by its name ("hw.model", "machdep.cpu.brand_string",
/// "machdep.cpu.core_count", "machdep.cpu.thread_count", "machdep.cpu.vendor",
/// "machdep.cpu.family") from this system's own sources, uncached; empty for unknown names.
std::string sysctlString(const std::string &name);

} // namespace ventrix::SystemInfo
