/*
 * Sets up the hub client and its small helpers. The constructor fixes the token, download base,
 * endpoint and offline choice, then starts the shared network monitor. The token is either given
 * or discovered from environment variables and token files in a fixed order, and each candidate
 * passes UTF-8 and control-character checks before it can reach a header. Repository types map to
 * and from raw texts that serve folder paths, JSON and the Repo hash alike, so these mappings must
 * stay in step.
 */
#include "VentrixCore/Hub/HubApi.h"

#include "VentrixCore/Hub/HubApiNetworkMonitor.h"
#include "VentrixCore/Hub/RepositoryPath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <syslog.h>
#include <unistd.h>

namespace ventrix {

namespace {

// Returns nullopt only when the variable is unset; a variable set to the empty string comes back
// as an empty string, and callers decide whether that counts.
std::optional<std::string> environment(const char *name) {
    const char *value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// An empty HOME counts as missing; the password entry of the real user id comes next, and the root
// folder is the last fallback.
std::filesystem::path homeFolder() {
    if (auto home = environment("HOME"); home && !home->empty()) return *home;
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// Only a bare "~" or a leading "~/" is expanded; "~other/x" is returned unchanged. Example:
// "~/tok" becomes homeFolder()/"tok".
std::filesystem::path expandingTilde(const std::string &path) {
    if (path == "~") return homeFolder();
    if (path.rfind("~/", 0) == 0) return homeFolder() / path.substr(2);
    return path;
}

// Walks one sequence at a time: the lead byte decides how many continuation bytes follow, and each
// must have the form 10xxxxxx. Example: C3 A9 has lead C3 in c2..df, so one extra byte; A9 >> 6 is
// 2, and i advances by 2.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if (c >= 0xc2 && c <= 0xdf) extra = 1;
        else if ((c >> 4) == 0xe) extra = 2;
        else if (c >= 0xf0 && c <= 0xf4) extra = 3;
        else return false;
        // A sequence cut off by the end fails: for E2 82 at i=0, extra is 2 and 0+2 >= 2.
        if (i + extra >= text.size() && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

/// A token as it may go into a header: surrounding white space (a token file's final line feed)
/// removed, and nothing when a control character is left inside, since that could end the header
/// line and inject another.
std::optional<std::string> usableToken(const std::string &raw) {
    // All-white-space input yields an empty string rather than nullopt; the constructor keeps it,
    // while discoverToken treats it as no token and moves on.
    const char *space = " \t\r\n\v\f";
    const auto begin = raw.find_first_not_of(space);
    if (begin == std::string::npos) return std::string();
    const auto end = raw.find_last_not_of(space);
    std::string token = raw.substr(begin, end - begin + 1);
    for (unsigned char c : token) {
        // Runs after trimming, so only control characters inside the token (or DEL) reject it; a
        // file's final line feed is already gone.
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    return token;
}

// A path that is not a regular file, a failed read or bytes that are not UTF-8 all yield nullopt,
// so discovery falls through to its next source.
std::optional<std::string> readTokenFile(const std::filesystem::path &path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    std::string text = content.str();
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

// Order sets priority: the two environment variables, then HF_TOKEN_PATH, HF_HOME/token, and the
// two files under the home folder.
std::optional<std::string> discoverToken() {
    std::vector<std::function<std::optional<std::string>()>> sources = {
        [] { return environment("HF_TOKEN"); },
        [] { return environment("HUGGING_FACE_HUB_TOKEN"); },
        []() -> std::optional<std::string> {
            auto path = environment("HF_TOKEN_PATH");
            if (!path) return std::nullopt;
            return readTokenFile(expandingTilde(*path));
        },
        []() -> std::optional<std::string> {
            auto home = environment("HF_HOME");
            if (!home) return std::nullopt;
            return readTokenFile(expandingTilde(*home) / "token");
        },
        [] { return readTokenFile(homeFolder() / ".cache" / "huggingface" / "token"); },
        [] { return readTokenFile(homeFolder() / ".huggingface" / "token"); },
    };
    // The first source that gives a non-empty usable token wins; a source whose text is empty or
    // holds a control character is skipped, not fatal.
    for (const auto &source : sources) {
        auto raw = source();
        if (!raw) continue;
        auto token = usableToken(*raw);
        if (token && !token->empty()) return token;
    }
    return std::nullopt;
}

std::string environmentErrorPrefix(HubApi::EnvironmentError::Code code) {
    switch (code) {
    case HubApi::EnvironmentError::Code::invalidMetadataError: return "Invalid metadata: ";
    case HubApi::EnvironmentError::Code::offlineModeError: return "Offline mode error: ";
    case HubApi::EnvironmentError::Code::fileIntegrityError: return "File integrity check failed: ";
    case HubApi::EnvironmentError::Code::fileWriteError: return "Failed to write file: ";
    }
    return {};
}

} // namespace

HubApi::EnvironmentError::EnvironmentError(Code code, std::string message)
    : code_(code), message_(std::move(message)), description_(environmentErrorPrefix(code) + message_) {}

HubApi::HubApi(std::optional<std::filesystem::path> downloadBase, std::optional<std::string> hfToken,
               std::optional<std::string> endpoint, bool useBackgroundSession, std::optional<bool> useOfflineMode)
    : networkMonitor_(NetworkMonitor::create()), sha256Pattern_("^[0-9a-f]{64}$"),
      commitHashPattern_("^[0-9a-f]{40}$") {
    if (hfToken) {
        // A given token is final, even an empty one; one that cannot be a header value is kept
        // as empty so that nothing is sent rather than something broken.
        hfToken_ = usableToken(*hfToken).value_or(std::string());
    } else {
        hfToken_ = discoverToken();
    }
    // Only whether a token exists is printed, never its text, and only when the flag is exactly
    // "1".
    if (auto flag = environment("CI_DISABLE_NETWORK_MONITOR"); flag && *flag == "1") {
        std::cout << (hfToken_ ? "✅ got token" : "🔴 NO TOKEN **") << std::endl;
    }
    downloadBase_ = downloadBase ? *downloadBase : homeFolder() / "Documents" / "huggingface";
    // Priority is the argument, then HF_ENDPOINT, then defaultEndpoint; the chosen text is not
    // checked here.
    if (endpoint) {
        endpoint_ = *endpoint;
    } else if (auto fromEnvironment = environment("HF_ENDPOINT")) {
        endpoint_ = *fromEnvironment;
    } else {
        endpoint_ = defaultEndpoint;
    }
    useBackgroundSession_ = useBackgroundSession;
    useOfflineMode_ = useOfflineMode;
    // The shared monitor is started on every construction; shouldUseOfflineMode reads the shared
    // monitor's state.
    NetworkMonitor::shared()->startMonitoring();
}

std::string HubApi::rawValue(RepoType type) {
    switch (type) {
    case RepoType::models: return "models";
    case RepoType::datasets: return "datasets";
    case RepoType::spaces: return "spaces";
    }
    // Reached only by a value outside the three enumerators, which then reads as "models".
    return "models";
}

std::optional<HubApi::RepoType> HubApi::repoType(std::string_view rawValue) {
    if (rawValue == "models") return RepoType::models;
    if (rawValue == "datasets") return RepoType::datasets;
    if (rawValue == "spaces") return RepoType::spaces;
    return std::nullopt;
}

std::filesystem::path HubApi::repositoryFolder(const Repo &repo) const {
    // The id is checked before it becomes part of a path under downloadBase_.
    RepositoryPath::checkRepositoryId(repo.id);
    return downloadBase_ / rawValue(repo.type) / repo.id;
}

std::filesystem::path HubApi::metadataFolder(const Repo &repo) const {
    return repositoryFolder(repo) / ".cache" / "huggingface" / "download";
}

bool HubApi::shouldUseOfflineMode() const {
    // The verdict is asked for every time, also when the client decided for itself.
    const bool verdict = NetworkMonitor::shared()->state().shouldUseOfflineMode();
    // An explicit choice overrides the verdict, though the verdict is still computed first.
    return useOfflineMode_ ? *useOfflineMode_ : verdict;
}

void HubApi::logError(const std::string &line) {
    static std::once_flag once;
    // call_once makes openlog run a single time per process even when several threads log at once.
    std::call_once(once, [] { openlog(nullptr, LOG_PID, LOG_USER); });
    // The line goes in as a "%s" argument, so any percent sign in it is printed literally rather
    // than read as a format directive.
    syslog(LOG_ERR, "%s", line.c_str());
}

void to_json(nlohmann::json &json, const HubApi::RepoType &type) { json = HubApi::rawValue(type); }

void from_json(const nlohmann::json &json, HubApi::RepoType &type) {
    auto parsed = HubApi::repoType(json.get<std::string>());
    // An unknown text raises nlohmann's other_error 501 with the bad value in its message.
    if (!parsed) throw nlohmann::json::other_error::create(501, "Cannot initialize RepoType from invalid String value " + json.get<std::string>(), &json);
    type = *parsed;
}

void to_json(nlohmann::json &json, const HubApi::Repo &repo) {
    // ordered_json keeps "id" before "type" in the output.
    json = nlohmann::ordered_json{{"id", repo.id}, {"type", HubApi::rawValue(repo.type)}};
}

void from_json(const nlohmann::json &json, HubApi::Repo &repo) {
    repo.id = json.at("id").get<std::string>();
    repo.type = json.at("type").get<HubApi::RepoType>();
}

void to_json(nlohmann::json &json, const HubApi::Sibling &sibling) { json = {{"rfilename", sibling.rfilename}}; }
void from_json(const nlohmann::json &json, HubApi::Sibling &sibling) {
    sibling.rfilename = json.at("rfilename").get<std::string>();
}
void to_json(nlohmann::json &json, const HubApi::SiblingsResponse &response) { json = {{"siblings", response.siblings}}; }
void from_json(const nlohmann::json &json, HubApi::SiblingsResponse &response) {
    response.siblings = json.at("siblings").get<std::vector<HubApi::Sibling>>();
}

} // namespace ventrix

// Combines the id hash with the hash of the type's raw text, so the same id under two types
// usually hashes differently; equal Repos always hash alike.
size_t std::hash<ventrix::HubApi::Repo>::operator()(const ventrix::HubApi::Repo &repo) const noexcept {
    const size_t a = std::hash<std::string>()(repo.id);
    const size_t b = std::hash<std::string>()(ventrix::HubApi::rawValue(repo.type));
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
