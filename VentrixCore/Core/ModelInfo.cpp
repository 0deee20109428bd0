/*
 * Builds hub search patterns, on-disk paths and text descriptions from a model's name, optional
 * version and optional variant, and walks paths upward to find the folder containing the model's
 * name folder.
 */
#include "VentrixCore/Core/ModelInfo.h"

#include "VentrixCore/Hub/HubClientError.h"
#include "VentrixCore/Hub/RepositoryPath.h"

namespace ventrix {

namespace {

// Besides passing the relative-path check, a part must be one segment: "a/b" throws unsafeName.
void checkFolderName(const std::string &part) {
    RepositoryPath::checkRelativePath(part);
    if (part.find('/') != std::string::npos) throw Hub::HubClientError::unsafeName(part);
}

std::string computeUnitsName(platform::ml::MLComputeUnits units) {
    switch (units) {
    case platform::ml::MLComputeUnits::cpuOnly: return "cpuOnly";
    case platform::ml::MLComputeUnits::cpuAndGPU: return "cpuAndGPU";
    case platform::ml::MLComputeUnits::all: return "all";
    case platform::ml::MLComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    // Reached only for a value outside the four listed enumerators.
    return "unknown";
}

} // namespace

std::string ModelInfo::searchPattern() const { return description() + "/*"; }

std::filesystem::path ModelInfo::relativePath(const std::filesystem::path &base) const {
    // Each part is checked before it is appended, so a bad part throws before any path is
    // returned.
    checkFolderName(name);
    auto path = base / name;
    if (version) {
        checkFolderName(*version);
        path /= *version;
    }
    if (variant) {
        checkFolderName(*variant);
        path /= *variant;
    }
    return path;
}

std::string ModelInfo::description() const {
    std::string text = name;
    if (version) text += "/" + *version;
    if (variant) text += "/" + *variant;
    return text;
}

std::string ModelInfo::debugDescription() const {
    return "ModelInfo(name: " + name + ", version: " + version.value_or("nil") + ", variant: " + variant.value_or("nil") +
           ", computeUnit: " + computeUnitsName(computeUnits) + ")";
}

std::optional<std::filesystem::path> ModelInfo::modelBaseFolder(const std::filesystem::path &url) const {
    auto current = url;
    // The walk stops before a one-element path, so a bare "enc" is never matched. Example:
    // "/c/enc/v1/model.bin" with name "enc" walks up to "/c/enc" and returns "/c".
    while (std::distance(current.begin(), current.end()) >= 2) {
        if (current.filename() == name) return current.parent_path();
        const auto parent = current.parent_path();
        // A path that is its own parent, such as a root, ends the walk.
        if (parent == current) break;
        current = parent;
    }
    return std::nullopt;
}

} // namespace ventrix
