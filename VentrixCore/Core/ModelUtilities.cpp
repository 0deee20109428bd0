#include "VentrixCore/Core/ModelUtilities.h"

#include <system_error>
#include <vector>

namespace ventrix::ModelUtilities {

namespace fs = std::filesystem;

namespace {

const fs::path packageModelPath = fs::path("Data") / "com.apple.CoreML" / "model.mlmodel";

bool existsAt(const fs::path &path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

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
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return compiled;
    }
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

} // namespace ventrix::ModelUtilities
