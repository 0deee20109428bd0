#pragma once

#include <string>
#include <vector>

namespace ventrix::GlobFilter {

/// The names that match the shell-style `pattern`, in input order, duplicates kept. Matching is
/// fnmatch(3) without flags: "*" and "?" also match "/", a leading "." is not special, brackets
/// and backslash quoting work, and case matters. A multi-level pattern such as "name/*" thus
/// also selects names at any depth below "name/".
std::vector<std::string> filter(const std::vector<std::string> &names, const std::string &pattern);

} // namespace ventrix::GlobFilter
