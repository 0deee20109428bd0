#pragma once

#include <QString>

namespace quillon {

/// Decides whether a folder that came from stored settings may be deleted on the user's behalf.
struct ModelFolderGuard {
    /// True only when `candidate` lies strictly inside `root`, compared by whole path components
    /// after resolving ".", ".." and symbolic links of both. "…/WhisperModels/../..",
    /// "…/WhisperModels-x", a link that leads out, and `root` itself are refused.
    static bool isStrictlyInside(const QString &candidate, const QString &root);
};

} // namespace quillon
