/*
 * Implements the library file operations on top of POSIX calls. Each failure becomes a
 * std::runtime_error carrying the errno text, built by `fail`, and `Descriptor` closes open files
 * on every way out. `copyIntoPlace` checks the source with stat, opens it non-blocking, checks
 * again on the open descriptor, writes a hidden partial file beside the target, then renames it
 * over the target. `moveIntoPlace` falls back to that copy when a rename crosses file systems.
 * `ownedRegularFile` resolves paths before comparing them component by component.
 */
#include "QuillonDesk/App/LibraryFiles.h"

#include "VentrixCore/Core/Cancellation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {
namespace {

// Callers pass errno as it stood right after the failing call; where another call could change it
// first, they save it beforehand.
[[noreturn]] void fail(const QString &what, int error) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

/// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

/// What a path is, in words, when it is not a regular file.
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

[[noreturn]] void refuseNonRegular(const QString &source, mode_t mode) {
    throw std::runtime_error(QStringLiteral("Could not copy %1: it is %2, and only regular files can be copied.")
                                 .arg(source, kindOf(mode))
                                 .toStdString());
}

void copyContents(int from, int to, const QString &source, const std::stop_token &stop) {
    // The 64 KiB chunk sets how often a stop is noticed: at most the chunk under way is finished
    // after a request.
    char buffer[1 << 16];
    for (;;) {
        // A large copy must end promptly when the user cancels or quits.
        ventrix::throwIfCancelled(stop);
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        // Zero means end of file, so an empty source yields an empty copy.
        if (count == 0)
            return;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Could not read %1").arg(source), errno);
        }
        // A write may take fewer bytes than asked; `written` advances until the whole chunk is
        // out, and EINTR retries the same remainder.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(to, buffer + written, static_cast<size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("Could not write the copy of %1").arg(source), errno);
            }
            written += step;
        }
    }
}

} // namespace

void LibraryFiles::copyIntoPlace(const QString &source, const QString &target, std::stop_token stop) {
    // Opening a named pipe waits for a writer that may never come, and a device may never end:
    // only a regular file is opened, and the non-blocking open keeps a file swapped for a pipe
    // after this check from blocking, until the check on the open file refuses it.
    struct stat info {};
    if (::stat(encoded(source).constData(), &info) != 0)
        fail(QStringLiteral("Could not open %1").arg(source), errno);
    if (!S_ISREG(info.st_mode))
        refuseNonRegular(source, info.st_mode);
    Descriptor input{::open(encoded(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (input.fd < 0)
        fail(QStringLiteral("Could not open %1").arg(source), errno);
    // The path may have been swapped between `stat` and `open`, so the descriptor itself is
    // checked again.
    if (::fstat(input.fd, &info) != 0)
        fail(QStringLiteral("Could not read %1").arg(source), errno);
    if (!S_ISREG(info.st_mode))
        refuseNonRegular(source, info.st_mode);

    const QFileInfo targetInfo(target);
    // For example, target "/m/Import-AB.mp4" gives "/m/.Import-AB.mp4.<uuid>.partial". It is
    // hidden, in the target's folder so the rename stays on one file system, and unique so O_EXCL
    // does not collide with another copy.
    const QString partial = targetInfo.absoluteDir().filePath(
        QStringLiteral(".%1.%2.partial").arg(targetInfo.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    Descriptor output{::open(encoded(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (output.fd < 0)
        fail(QStringLiteral("Could not create a file in %1").arg(targetInfo.absolutePath()), errno);
    try {
        copyContents(input.fd, output.fd, source, stop);
        if (::fsync(output.fd) != 0)
            fail(QStringLiteral("Could not write the copy of %1").arg(source), errno);
        // The rename replaces an existing target in one step. A file copied onto itself has
        // already been read in full into the partial file, so its content survives.
        if (::rename(encoded(partial).constData(), encoded(target).constData()) != 0)
            fail(QStringLiteral("Could not replace %1").arg(target), errno);
    } catch (...) {
        ::unlink(encoded(partial).constData());
        // The partial file has been unlinked on every failure, including a cancellation, so none
        // is left beside the target.
        throw;
    }
}

void LibraryFiles::moveIntoPlace(const QString &source, const QString &target) {
    if (::rename(encoded(source).constData(), encoded(target).constData()) == 0)
        return;
    // EXDEV alone means different file systems; any other rename error is final.
    if (errno != EXDEV)
        fail(QStringLiteral("Could not move %1 to %2").arg(source, target), errno);
    // Another file system: a finished, flushed copy first, then the original goes.
    copyIntoPlace(source, target);
    // If this unlink fails, the copy is already in place and the source still exists, so both
    // remain when the error is thrown.
    if (::unlink(encoded(source).constData()) != 0)
        fail(QStringLiteral("Could not remove %1 after copying it").arg(source), errno);
}

QString LibraryFiles::createPrivateFile(const QString &parent, const QString &folderPrefix, const QString &fileName) {
    const QString folder =
        QDir(parent).filePath(folderPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The fresh UUID name makes an existing folder unlikely; mkdir fails rather than reuse one.
    if (::mkdir(encoded(folder).constData(), 0700) != 0)
        fail(QStringLiteral("Could not create the folder %1").arg(folder), errno);
    const QString path = QDir(folder).filePath(fileName);
    const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Saved before `rmdir`, which may overwrite errno.
        const int error = errno;
        ::rmdir(encoded(folder).constData());
        fail(QStringLiteral("Could not create %1").arg(path), error);
    }
    ::close(fd);
    // The descriptor is already closed; the caller gets an empty file for a later writer.
    return path;
}

// rmdir removes only an empty folder, so a folder still holding other files stays; both results
// are ignored.
void LibraryFiles::removePrivateFile(const QString &path) {
    ::unlink(encoded(path).constData());
    ::rmdir(encoded(QFileInfo(path).absolutePath()).constData());
}

std::optional<QString> LibraryFiles::ownedRegularFile(const QString &path, const QStringList &folders) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(encoded(path).toStdString(), error);
    // A path that does not exist fails `canonical` and gives none; the second error check covers
    // `is_regular_file`'s own failure.
    if (error || !std::filesystem::is_regular_file(resolved, error) || error)
        return std::nullopt;
    for (const QString &folder : folders) {
        const std::filesystem::path root = std::filesystem::canonical(encoded(folder).toStdString(), error);
        if (error)
            continue;
        // Whole path components: "Media2/x" is not inside "Media", and the folder itself is not a file in it.
        auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        // With root "/a/Media", "/a/Media2/x" mismatches at "Media2", so `rootEnd` is not at the
        // end; "/a/Media" itself leaves `pathAt` at the end and is refused.
        if (rootEnd == root.end() && pathAt != resolved.end())
            return QFile::decodeName(QByteArray::fromStdString(resolved.string()));
    }
    return std::nullopt;
}

} // namespace quillon
