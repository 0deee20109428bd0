/*
 * Reads a whole file in binary mode into a string, with no newline translation.
 */
#include "testing/FileContents.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
