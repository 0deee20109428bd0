#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::ml {
class MLModel;
struct MLModelDescription;
} // namespace platform::ml

namespace ventrix::ModelUtilities {

// Locating compiled models in a folder and reading the shapes of a loaded model's features.
// Two forms exist on disk: the compiled folder "<name>.mlmodelc" and the package
// "<name>.mlpackage", whose model lies at "Data/com.apple.CoreML/model.mlmodel" inside it.
// Nothing here reports an error: a missing file gives the compiled path (which then does not
// exist) or absent, a missing model, feature or position gives absent.

/// The model "<name>" in `folder`: the compiled folder when it exists, else the package's model
/// file when that exists, else the (missing) compiled folder path.
std::filesystem::path detectModelURL(const std::filesystem::path &folder, const std::string &name);

/// As above when `searchSubfolders` is false. When true: the compiled folder directly in `folder`,
/// else the first item named "<name>.mlmodelc" found anywhere below it (hidden items and package
/// contents included; symbolic links to folders are not followed); packages are not considered.
/// Falls back to the compiled folder path.
std::filesystem::path detectModelURL(const std::filesystem::path &folder, const std::string &name,
                                     bool searchSubfolders);

/// The first entry of `folder` (in listing order) with the extension ".mlmodelc"; else the model
/// file of the first ".mlpackage"; absent when there is neither or the folder cannot be listed.
std::optional<std::filesystem::path> findModelFile(const std::filesystem::path &folder);

/// The shape of the named input (or output) feature; absent for an absent model or feature.
std::optional<std::vector<std::int64_t>> modelInputShape(const platform::ml::MLModel *model, const std::string &name);
std::optional<std::vector<std::int64_t>> modelOutputShape(const platform::ml::MLModel *model, const std::string &name);
std::optional<std::vector<std::int64_t>> modelInputShape(const platform::ml::MLModelDescription &description,
                                                         const std::string &name);
std::optional<std::vector<std::int64_t>> modelOutputShape(const platform::ml::MLModelDescription &description,
                                                          const std::string &name);

/// The dimension at `position` of the named feature's shape; absent for an absent model or feature
/// and for a position outside the shape (negative included).
std::optional<std::int64_t> modelInputDimension(const platform::ml::MLModel *model, const std::string &name,
                                                std::int64_t position);
std::optional<std::int64_t> modelOutputDimension(const platform::ml::MLModel *model, const std::string &name,
                                                 std::int64_t position);
std::optional<std::int64_t> modelInputDimension(const platform::ml::MLModelDescription &description,
                                                const std::string &name, std::int64_t position);
std::optional<std::int64_t> modelOutputDimension(const platform::ml::MLModelDescription &description,
                                                 const std::string &name, std::int64_t position);

} // namespace ventrix::ModelUtilities
