/*
 * Finds a model's file in a folder, preferring the compiled folder form over the package form, and
 * reads the shapes of a model's input and output features. Every filesystem call here takes a
 * std::error_code, so an error leads to a fallback result instead of an exception. The shape
 * readers build on one another: a model pointer is reduced to its description, the description to
 * the named feature's shape, and the shape to one dimension. Each step gives absent when its input
 * is absent.
 */
#include "VentrixCore/Core/ModelUtilities.h"

#include "platform/ml/MLModel.h"
#include "platform/ml/MLModelDescription.h"

#include <system_error>
#include <vector>

namespace ventrix::ModelUtilities {

namespace fs = std::filesystem;

namespace {

// Where the model file sits inside a package folder; detectModelURL and findModelFile append it to
// the package path.
const fs::path packageModelPath = fs::path("Data") / "com.apple.CoreML" / "model.mlmodel";

// An error while checking, such as missing permission, counts as not existing, so the callers move
// on to the next candidate.
bool existsAt(const fs::path &path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Bounds-checked index into a shape: with shape {1, 80, 3000}, position 1 gives 80, while position
// 3 or -1 gives absent.
std::optional<std::int64_t> dimension(const std::optional<std::vector<std::int64_t>> &shape, std::int64_t position) {
    if (!shape || position < 0 || position >= static_cast<std::int64_t>(shape->size())) {
        return std::nullopt;
    }
    return (*shape)[static_cast<std::size_t>(position)];
}

// A feature that the description lacks arrives here as null and gives absent.
std::optional<std::vector<std::int64_t>> shapeOf(const platform::ml::MLFeatureDescription *feature) {
    if (feature == nullptr) {
        return std::nullopt;
    }
    return feature->shape;
}

} // namespace

// Example: for folder "/m" and name "Enc", returns "/m/Enc.mlmodelc" if it exists, else the model
// file inside "/m/Enc.mlpackage" if that exists, else "/m/Enc.mlmodelc" again, so callers must
// check that the result exists.
fs::path detectModelURL(const fs::path &folder, const std::string &name) {
    fs::path compiled = folder / (name + ".mlmodelc");
    if (existsAt(compiled)) {
        return compiled;
    }
    fs::path package = folder / (name + ".mlpackage") / packageModelPath;
    if (existsAt(package)) {
        return package;
    }
    return compiled;
}

fs::path detectModelURL(const fs::path &folder, const std::string &name, bool searchSubfolders) {
    if (!searchSubfolders) {
        return detectModelURL(folder, name);
    }
    const std::string wanted = name + ".mlmodelc";
    fs::path compiled = folder / wanted;
    if (existsAt(compiled)) {
        return compiled;
    }
    std::error_code error;
    // A starting folder that cannot be opened ends the search with the fallback path; folders
    // below that cannot be entered for lack of permission are skipped instead of failing the walk.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return compiled;
    }
    // Advancing with an error code stops the walk at the first error instead of throwing; the
    // first match in iteration order wins.
    for (fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) {
            break;
        }
        if (walk->path().filename() == wanted) {
            return walk->path();
        }
    }
    return compiled;
}

std::optional<fs::path> findModelFile(const fs::path &folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) {
        return std::nullopt;
    }
    // All entries are collected first so that a compiled folder wins even over a package listed
    // before it; an error part-way through the listing gives absent, not a partial answer.
    std::vector<fs::path> entries;
    for (fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        entries.push_back(listing->path());
    }
    for (const fs::path &entry : entries) {
        if (entry.extension() == ".mlmodelc") {
            return entry;
        }
    }
    for (const fs::path &entry : entries) {
        if (entry.extension() == ".mlpackage") {
            return entry / packageModelPath;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>> modelInputShape(const platform::ml::MLModelDescription &description,
                                                         const std::string &name) {
    return shapeOf(description.input(name));
}

std::optional<std::vector<std::int64_t>> modelOutputShape(const platform::ml::MLModelDescription &description,
                                                          const std::string &name) {
    return shapeOf(description.output(name));
}

// A null model gives absent before any description is read.
std::optional<std::vector<std::int64_t>> modelInputShape(const platform::ml::MLModel *model, const std::string &name) {
    if (model == nullptr) {
        return std::nullopt;
    }
    return modelInputShape(model->modelDescription(), name);
}

std::optional<std::vector<std::int64_t>> modelOutputShape(const platform::ml::MLModel *model, const std::string &name) {
    if (model == nullptr) {
        return std::nullopt;
    }
    return modelOutputShape(model->modelDescription(), name);
}

std::optional<std::int64_t> modelInputDimension(const platform::ml::MLModelDescription &description,
                                                const std::string &name, std::int64_t position) {
    return dimension(modelInputShape(description, name), position);
}

std::optional<std::int64_t> modelOutputDimension(const platform::ml::MLModelDescription &description,
                                                 const std::string &name, std::int64_t position) {
    return dimension(modelOutputShape(description, name), position);
}

std::optional<std::int64_t> modelInputDimension(const platform::ml::MLModel *model, const std::string &name,
                                                std::int64_t position) {
    return dimension(modelInputShape(model, name), position);
}

std::optional<std::int64_t> modelOutputDimension(const platform::ml::MLModel *model, const std::string &name,
                                                 std::int64_t position) {
    return dimension(modelOutputShape(model, name), position);
}

} // namespace ventrix::ModelUtilities
