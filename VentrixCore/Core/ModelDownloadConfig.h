#pragma once

#include <optional>
#include <string>

namespace ventrix {

/// Where a model family's repository lives on the hub and where it goes on disk.
struct ModelDownloadConfig {
    std::optional<std::string> downloadBase; ///< absent: the hub client's default cache
    std::string modelRepo;                   ///< owner/name on the hub
    std::optional<std::string> modelToken;   ///< absent: the hub client's own token discovery
    std::optional<std::string> modelFolder;  ///< a folder of ready models, looked at first
    bool useBackgroundSession = false;
    std::string endpoint;
    std::string revision = "main";
};

} // namespace ventrix
