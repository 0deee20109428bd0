/*
 * Locates test data: a non-empty QUILLON_SOURCE_DIR overrides the built-in source root, and the
 * shared fixtures lie beside that root.
 */
#include "testing/ProjectPaths.h"

#include <cstdlib>

namespace testsupport {

std::filesystem::path projectRoot() {
    if (const char *root = std::getenv("QUILLON_SOURCE_DIR"); root && *root) return root;
    return QUILLON_SOURCE_ROOT;
}

std::filesystem::path sharedFixtures() { return projectRoot().parent_path() / "shared" / "fixtures"; }

} // namespace testsupport
