/*
 * Reads facts about this Linux machine from the DMI product file, the device tree, /proc/cpuinfo
 * and sysconf, looking each one up by a sysctl-style name. Each public accessor keeps its fact in
 * a function-local static, so the sources are read only on first use. Text read from files goes
 * through a UTF-16 round trip, so callers get UTF-8 with invalid bytes replaced. A missing file or
 * field gives empty text.
 */
#include "VentrixCore/Core/SystemInfo.h"

#include "VentrixCore/Core/UnicodeText.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace ventrix::SystemInfo {

namespace {

// Strips spaces, tabs, CR and LF from both ends. Text made only of these gives empty text; for
// example "  x \n" becomes "x".
std::string trimmed(const std::string &text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The first value of `field` in /proc/cpuinfo ("model name", "vendor_id", ...).
std::string cpuinfoField(const std::string &field) {
    // A file that cannot be opened makes the first getline fail, so the result is empty. Only the
    // first matching line counts, which on a machine with several processors is the first
    // processor's entry. The key is trimmed before comparing because it may be padded with white
    // space before the colon.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        auto colon = line.find(':');
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == field) {
            return trimmed(line.substr(colon + 1));
        }
    }
    return {};
}

std::string firstLine(const char *path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return trimmed(line);
}

// Outside text is kept as valid UTF-8 (invalid bytes become U+FFFD).
std::string validUtf8(const std::string &text) { return UnicodeText::utf8(UnicodeText::utf16(text)); }

} // namespace

std::string sysctlString(const std::string &name) {
    if (name == "hw.model") {
        std::string product = firstLine("/sys/class/dmi/id/product_name");
        // When DMI gives nothing, the device-tree model is tried instead.
        if (product.empty()) {
            product = firstLine("/sys/firmware/devicetree/base/model");
        }
        return validUtf8(product);
    }
    if (name == "machdep.cpu.brand_string") {
        return validUtf8(cpuinfoField("model name"));
    }
    if (name == "machdep.cpu.core_count") {
        return validUtf8(cpuinfoField("cpu cores"));
    }
    if (name == "machdep.cpu.thread_count") {
        // sysconf returns -1 on failure, which becomes empty text; a decimal count needs no UTF-8
        // check.
        long count = sysconf(_SC_NPROCESSORS_ONLN);
        return count > 0 ? std::to_string(count) : std::string();
    }
    if (name == "machdep.cpu.vendor") {
        return validUtf8(cpuinfoField("vendor_id"));
    }
    if (name == "machdep.cpu.family") {
        return validUtf8(cpuinfoField("cpu family"));
    }
    // An unknown name gives empty text, the same as a missing fact.
    return {};
}

// Function-local statics give the one-time, thread-safe initialisation.
const std::string &hardwareModel() {
    static const std::string value = sysctlString("hw.model");
    return value;
}
const std::string &cpuBrandString() {
    static const std::string value = sysctlString("machdep.cpu.brand_string");
    return value;
}
const std::string &cpuCoreCount() {
    static const std::string value = sysctlString("machdep.cpu.core_count");
    return value;
}
const std::string &cpuThreadCount() {
    static const std::string value = sysctlString("machdep.cpu.thread_count");
    return value;
}
const std::string &cpuVendor() {
    static const std::string value = sysctlString("machdep.cpu.vendor");
    return value;
}
const std::string &cpuFamily() {
    static const std::string value = sysctlString("machdep.cpu.family");
    return value;
}

} // namespace ventrix::SystemInfo
