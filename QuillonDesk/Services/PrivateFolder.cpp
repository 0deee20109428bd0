#include "QuillonDesk/Services/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillon {

namespace {

/// True when `path` is a folder (not a link) of this user that nobody else may enter.
bool isOwnPrivateFolder(const std::string &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

} // namespace

QString PrivateFolder::ensure(const QString &root, const QString &name) {
    const std::string base = root.toStdString();
    const std::string fixed = base + "/" + name.toStdString() + "-" + std::to_string(::getuid());
    if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
        if (isOwnPrivateFolder(fixed)) return QString::fromStdString(fixed);
    }
    std::string pattern = base + "/" + name.toStdString() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("A private folder for recordings could not be created: " + std::string(std::strerror(errno)));
    }
    return QString::fromStdString(pattern);
}

} // namespace quillon
