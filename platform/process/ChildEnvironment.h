#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform::process {

/// The environment handed to outside programs: only variables that describe the user's session
/// (home, user, locale, time zone, temporary folder, certificate locations, proxies) pass from
/// this process to a child. Tokens, library preloads, package index addresses and everything
/// else stay behind; each caller adds the few variables its program needs.
class ChildEnvironment {
  public:
    /// The search path every child gets, whatever this process's own PATH is.
    static constexpr const char *fixedPath = "/usr/bin:/bin:/usr/sbin:/sbin";

    /// The names of the variables a child may inherit.
    static const std::vector<std::string> &inheritableNames();

    /// The inheritable variables that are set in this process, with PATH set to `fixedPath`.
    static std::map<std::string, std::string> standard();
};

} // namespace platform::process
