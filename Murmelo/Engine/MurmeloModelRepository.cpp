#include "Murmelo/Engine/Murmelo.h"

#include <stdexcept>

// Placeholder until this area of the engine lands.
#define STUB throw std::logic_error("not available yet");

namespace murmelo {

ModelSupportConfig Murmelo::fetchModelSupportConfig(const std::string &, const std::optional<std::filesystem::path> &,
                                                    const std::optional<std::string> &, const std::string &, const std::string &) { STUB }

ModelSupport Murmelo::recommendedRemoteModels(const std::string &, const std::optional<std::filesystem::path> &,
                                              const std::optional<std::string> &, const std::string &, const std::string &) { STUB }

std::vector<std::string> Murmelo::fetchAvailableModels(const std::string &, const std::vector<std::string> &,
                                                       const std::optional<std::filesystem::path> &, const std::optional<std::string> &,
                                                       const std::string &, const std::string &) { STUB }

std::filesystem::path Murmelo::download(const std::string &, const std::optional<std::filesystem::path> &, bool, const std::string &,
                                        const std::optional<std::string> &, const std::string &, const DownloadProgressCallback &,
                                        std::stop_token) { STUB }

} // namespace murmelo
