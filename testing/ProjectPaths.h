#pragma once

#include <filesystem>

namespace testsupport {

/// The project's source folder (where the top CMakeLists.txt lies).
std::filesystem::path projectRoot();

/// The shared folder of real test data beside the project (tokenizer files and the like).
std::filesystem::path sharedFixtures();

} // namespace testsupport
