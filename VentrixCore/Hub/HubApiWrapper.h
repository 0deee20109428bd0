#pragma once

#include "VentrixCore/Hub/HubApi.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ventrix {

/// The one handle through which code outside the hub client reaches the model hub: listing,
/// mirroring and locating repositories. It owns one hub client and forwards to it unchanged; its
/// client always decides offline mode by the network monitor.
class HubApiWrapper {
public:
    enum class RepoType { models, datasets, spaces };

    struct Repo {
        std::string id;
        RepoType type = RepoType::models;
        bool operator==(const Repo &) const = default;
    };

    HubApiWrapper(std::optional<std::filesystem::path> downloadBase, std::optional<std::string> hfToken,
                  std::optional<std::string> endpoint, bool useBackgroundSession);

    /// A copy of the process-wide facade (default cache, token discovery, default endpoint).
    static HubApiWrapper shared();

    static std::string rawValue(RepoType type);
    static std::optional<RepoType> repoType(std::string_view rawValue);

    const HubApi &impl() const { return impl_; }

    std::filesystem::path snapshot(const Repo &repo, const std::string &revision, const std::vector<std::string> &globs,
                                   const HubApi::ProgressHandler &progress = {}, std::stop_token stop = {}) const;
    std::vector<std::string> getFilenames(const Repo &repo, const std::string &revision,
                                          const std::vector<std::string> &globs, std::stop_token stop = {}) const;
    /// The files of the repository's local folder that an offline snapshot can vouch for (paths
    /// relative to the folder); empty when nothing was downloaded.
    std::vector<std::string> localFilenames(const Repo &repo) const;
    /// downloadBase/type/owner/name, whether or not it exists.
    std::filesystem::path localRepoLocation(const Repo &repo) const;

private:
    static HubApi::Repo converted(const Repo &repo);
    HubApi impl_;
};

void to_json(nlohmann::json &json, const HubApiWrapper::Repo &repo);
void from_json(const nlohmann::json &json, HubApiWrapper::Repo &repo);
void to_json(nlohmann::json &json, const HubApiWrapper::RepoType &type);
void from_json(const nlohmann::json &json, HubApiWrapper::RepoType &type);

} // namespace ventrix

template <>
struct std::hash<ventrix::HubApiWrapper::Repo> {
    size_t operator()(const ventrix::HubApiWrapper::Repo &repo) const noexcept;
};
