/*
 * Gives callers a hub facade with its own three-value repository type and forwards each repository
 * operation to one owned HubApi client. Each call first converts the caller's Repo into the
 * client's Repo through the type's string name. It then passes the remaining arguments through
 * untouched. The same string names carry the type to and from JSON and into the hash used by
 * unordered containers.
 */
#include "VentrixCore/Hub/HubApiWrapper.h"

namespace ventrix {

HubApiWrapper::HubApiWrapper(std::optional<std::filesystem::path> downloadBase, std::optional<std::string> hfToken,
                             std::optional<std::string> endpoint, bool useBackgroundSession)
    : impl_(std::move(downloadBase), std::move(hfToken), std::move(endpoint), useBackgroundSession, std::nullopt) {}

HubApiWrapper HubApiWrapper::shared() {
    // Built once on the first call, and static local initialisation is thread-safe in C++; each
    // caller then receives a copy of it.
    static const HubApiWrapper instance(std::nullopt, std::nullopt, std::nullopt, false);
    return instance;
}

std::string HubApiWrapper::rawValue(RepoType type) {
    switch (type) {
    case RepoType::models: return "models";
    case RepoType::datasets: return "datasets";
    case RepoType::spaces: return "spaces";
    }
    // Reached only by a value outside the three enumerators, which then maps to models.
    return "models";
}

std::optional<HubApiWrapper::RepoType> HubApiWrapper::repoType(std::string_view rawValue) {
    if (rawValue == "models") return RepoType::models;
    if (rawValue == "datasets") return RepoType::datasets;
    if (rawValue == "spaces") return RepoType::spaces;
    return std::nullopt;
}

HubApi::Repo HubApiWrapper::converted(const Repo &repo) {
    // The dereference relies on HubApi::repoType accepting every name that rawValue returns.
    return {repo.id, *HubApi::repoType(rawValue(repo.type))};
}

std::filesystem::path HubApiWrapper::snapshot(const Repo &repo, const std::string &revision,
                                              const std::vector<std::string> &globs,
                                              const HubApi::ProgressHandler &progress, std::stop_token stop) const {
    return impl_.snapshot(converted(repo), revision, globs, progress, stop);
}

std::vector<std::string> HubApiWrapper::getFilenames(const Repo &repo, const std::string &revision,
                                                     const std::vector<std::string> &globs, std::stop_token stop) const {
    return impl_.getFilenames(converted(repo), revision, globs, stop);
}

std::vector<std::string> HubApiWrapper::localFilenames(const Repo &repo) const {
    return impl_.localFilenames(converted(repo));
}

std::filesystem::path HubApiWrapper::localRepoLocation(const Repo &repo) const {
    return impl_.repositoryFolder(converted(repo));
}

void to_json(nlohmann::json &json, const HubApiWrapper::RepoType &type) { json = HubApiWrapper::rawValue(type); }

void from_json(const nlohmann::json &json, HubApiWrapper::RepoType &type) {
    const auto text = json.get<std::string>();
    auto parsed = HubApiWrapper::repoType(text);
    // An unknown name such as "model" fails with a json other_error 501 instead of falling back to
    // models.
    if (!parsed) throw nlohmann::json::other_error::create(501, "Cannot initialize RepoType from invalid String value " + text, &json);
    type = *parsed;
}

void to_json(nlohmann::json &json, const HubApiWrapper::Repo &repo) {
    json = nlohmann::ordered_json{{"id", repo.id}, {"type", HubApiWrapper::rawValue(repo.type)}};
}

void from_json(const nlohmann::json &json, HubApiWrapper::Repo &repo) {
    repo.id = json.at("id").get<std::string>();
    repo.type = json.at("type").get<HubApiWrapper::RepoType>();
}

} // namespace ventrix

size_t std::hash<ventrix::HubApiWrapper::Repo>::operator()(const ventrix::HubApiWrapper::Repo &repo) const noexcept {
    const size_t a = std::hash<std::string>()(repo.id);
    const size_t b = std::hash<std::string>()(ventrix::HubApiWrapper::rawValue(repo.type));
    // Mixes the id hash with the type-name hash. Equal Repos (same id and same type) always hash
    // equally, while "a" as a model and "a" as a dataset usually hash differently.
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
