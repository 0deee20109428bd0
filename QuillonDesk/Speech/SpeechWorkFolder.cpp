/*
 * Creates one uniquely named folder per export with owner-only permissions and removes it, with
 * its contents, when the object is destroyed; file and numberedFile only build paths inside it.
 */
#include "QuillonDesk/Speech/SpeechWorkFolder.h"

#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <sys/stat.h>

namespace quillon {

SpeechWorkFolder::SpeechWorkFolder(const QString &parent, const QString &prefix) {
    const QString name = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    path_ = std::filesystem::path(parent.toStdString()) / name.toStdString();
    std::filesystem::create_directories(path_.parent_path());
    // mkdir fails on anything already there, a planted link included.
    if (::mkdir(path_.c_str(), 0700) != 0) {
        // errno still holds the reason mkdir gave, such as an entry already existing at that name.
        throw std::filesystem::filesystem_error("The work folder could not be created", path_,
                                                std::error_code(errno, std::generic_category()));
    }
}

SpeechWorkFolder::~SpeechWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path SpeechWorkFolder::file(const QString &name) const { return path_ / name.toStdString(); }

std::filesystem::path SpeechWorkFolder::numberedFile(std::size_t index, const char *extension) const {
    char name[32];
    // Index 3 with "wav" gives "0003.wav"; an index past 9999 just gets more digits, such as
    // "12345.wav".
    std::snprintf(name, sizeof name, "%04zu.%s", index, extension);
    return path_ / name;
}

} // namespace quillon
