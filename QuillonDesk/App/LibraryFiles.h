#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace quillon {

/// File operations of the application's own folders, written so that a failure never loses a file
/// and a stored path never reaches outside the folders the application owns.
struct LibraryFiles {
    /// Copies `source` to `target`: into a new file beside the target, flushed to disk, then
    /// renamed over the target. A failed copy leaves the target as it was; copying a file onto
    /// itself keeps it. Only a regular file is copied: a pipe, device, socket or folder is refused
    /// before it is opened. Throws std::runtime_error with the reason, and
    /// ventrix::CancellationError between two chunks once `stop` is requested.
    static void copyIntoPlace(const QString &source, const QString &target, std::stop_token stop = {});
    /// Moves `source` to `target`, replacing it: a rename, else (across file systems) a copy as
    /// `copyIntoPlace` and the removal of the source. Throws std::runtime_error.
    static void moveIntoPlace(const QString &source, const QString &target);
    /// Makes a new folder readable by this user only ("<prefix><UUID>" below `parent`) and an empty
    /// file `fileName` in it, created exclusively with mode 0600; returns the file's path. Throws.
    static QString createPrivateFile(const QString &parent, const QString &folderPrefix, const QString &fileName);
    /// Removes a file made by `createPrivateFile` and its folder; failures are ignored.
    static void removePrivateFile(const QString &path);
    /// The resolved path of `path` ("..", "." and symbolic links followed) when it names a regular
    /// file strictly inside one of `folders` (also resolved); none otherwise. Deleting goes through
    /// the resolved path, so a link outside the folders is never what is removed.
    static std::optional<QString> ownedRegularFile(const QString &path, const QStringList &folders);
};

} // namespace quillon
