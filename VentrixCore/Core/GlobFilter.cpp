/*
 * Selects the names a shell-style pattern matches by testing each name with fnmatch in turn and
 * copying the matches out.
 */
#include "VentrixCore/Core/GlobFilter.h"

#include <fnmatch.h>

namespace ventrix::GlobFilter {

std::vector<std::string> filter(const std::vector<std::string> &names, const std::string &pattern) {
    std::vector<std::string> matches;
    for (const std::string &name : names) {
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
            matches.push_back(name);
        }
    }
    return matches;
}

} // namespace ventrix::GlobFilter
