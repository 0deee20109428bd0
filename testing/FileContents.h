#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

/// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

} // namespace testsupport
