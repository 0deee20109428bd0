#include "QuillonDesk/App/DataFolderLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillon {

namespace {

int openRetrying(const QByteArray &name, int flags) {
    int fd;
    do {
        fd = ::open(name.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockRetrying(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

DataFolderLock::DataFolderLock(const QString &path) {
    // Neither descriptor is inherited by the programs the application starts: one that outlived
    // the application would go on holding its folder.
    const QByteArray file = QFile::encodeName(path);
    int fileError = take(openRetrying(file, O_RDONLY | O_CREAT | O_CLOEXEC), fileFd_);
    // A file system that takes the lock as a write lock (NFS) wants the file open for writing.
    if (fileError == EBADF)
        fileError = take(openRetrying(file, O_RDWR | O_CREAT | O_CLOEXEC), fileFd_);
    const int folderError =
        take(openRetrying(QFile::encodeName(QFileInfo(path).absolutePath()), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
             folderFd_);
    if (fileError == EWOULDBLOCK || folderError == EWOULDBLOCK)
        outcome_ = Outcome::heldElsewhere;
    else if (fileFd_ >= 0 || folderFd_ >= 0)
        outcome_ = Outcome::held;
    else
        reason_ = QString::fromLocal8Bit(std::strerror(fileError));
    if (outcome_ != Outcome::held)
        release();
}

DataFolderLock::~DataFolderLock() { release(); }

int DataFolderLock::take(int fd, int &held) {
    if (fd < 0)
        return errno;
    const int error = lockRetrying(fd);
    if (error != 0) {
        ::close(fd);
        return error;
    }
    if (held >= 0)
        ::close(held);
    held = fd;
    return 0;
}

void DataFolderLock::release() {
    for (int *fd : {&fileFd_, &folderFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace quillon
