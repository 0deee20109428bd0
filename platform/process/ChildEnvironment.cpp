/*
 * Builds the environment for child programs: the allow-listed names that are set in this process
 * are copied, and PATH is then overwritten with fixedPath.
 */
#include "platform/process/ChildEnvironment.h"

#include "platform/process/ChildProcess.h"

namespace platform::process {

// A function-local static, built once on first use; later calls return the same vector.
const std::vector<std::string> &ChildEnvironment::inheritableNames() {
    static const std::vector<std::string> names{
        "HOME",     "USER",       "LOGNAME",       "LANG",         "LANGUAGE",    "LC_ALL",
        "LC_CTYPE", "LC_NUMERIC", "LC_TIME",       "LC_COLLATE",   "LC_MONETARY", "LC_MESSAGES",
        "TZ",       "TMPDIR",     "SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy",  "https_proxy",
        "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",   "NO_PROXY",     "ALL_PROXY",   "all_proxy",
    };
    return names;
}

std::map<std::string, std::string> ChildEnvironment::standard() {
    auto environment = ChildProcess::inheritedEnvironment(inheritableNames());
    // Assigned after inheriting, so the child's PATH is fixedPath whatever this process has.
    environment["PATH"] = fixedPath;
    return environment;
}

} // namespace platform::process
