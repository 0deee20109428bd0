#include "QuillonDesk/Services/ModelFolderGuard.h"

#include <filesystem>
#include <system_error>

namespace quillon {

namespace {

/// The absolute path with "." and ".." folded and every symbolic link of the part that exists
/// resolved; the part that does not exist yet is folded lexically.
std::filesystem::path resolved(const QString &path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(std::filesystem::path(path.toStdString()), error);
    if (error) return {};
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    if (error) return absolute.lexically_normal();
    return canonical.lexically_normal();
}

} // namespace

bool ModelFolderGuard::isStrictlyInside(const QString &candidate, const QString &root) {
    if (candidate.isEmpty() || root.isEmpty()) return false;
    const auto inner = resolved(candidate);
    const auto outer = resolved(root);
    if (inner.empty() || outer.empty()) return false;
    // Whole components: "WhisperModels-x" is "../WhisperModels-x" from "WhisperModels".
    const auto relative = inner.lexically_relative(outer);
    if (relative.empty() || relative == ".") return false;
    const auto first = *relative.begin();
    return first != ".." && first != ".";
}

} // namespace quillon
