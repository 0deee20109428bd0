#pragma once

#include <QString>

namespace quillon {

/// A folder only this user can enter, for files others must not read (live recordings) inside a
/// folder that everybody shares (the temporary folder).
struct PrivateFolder {
    /// "<root>/<name>-<uid>" created with mode 0700, or reused when it is a real folder (not a
    /// link) owned by this user, its mode narrowed to 0700. When someone else holds that name, a
    /// fresh "<root>/<name>-XXXXXX" folder is made instead. Throws std::runtime_error when no
    /// folder can be made.
    static QString ensure(const QString &root, const QString &name);
};

} // namespace quillon
