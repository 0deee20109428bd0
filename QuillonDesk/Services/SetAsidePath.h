#pragma once

#include <QString>

namespace quillon {

/// Where a file the application keeps aside goes when a new one takes its place (one it could
/// not read, one a newer version wrote): beside it, as "<file>.<kind>-<UTC time>", with "-2",
/// "-3"… added when that name is taken. Every copy set aside keeps a name of its own, so none
/// replaces one set aside before: what a repair could still recover is never lost to a later
/// write.
struct SetAsidePath {
    static QString next(const QString &path, const QString &kind);
};

} // namespace quillon
