/*
 * Checks that PrivateFolder::ensure returns a folder named from the base, the prefix and the user
 * id with mode 0700, and that it narrows such a folder when others could enter it. When that name
 * is a symbolic link, ensure makes a fresh real folder instead.
 */
#include "QuillonDesk/Services/PrivateFolder.h"

#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;

namespace {

unsigned modeOf(const QString &path) {
    struct stat info {};
    // lstat reports the link itself rather than its target, and a failed call returns 0 so the
    // mode check fails instead of passing.
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

} // namespace

TEST(PrivateFolder, IsMadeOrNarrowedForThisUserAndNeverFollowsALink) {
    testsupport::TemporaryDirectory root("private-folder");
    const QString base = QString::fromStdString(root.path().string());
    const QString expected = base + "/Quillon-" + QString::number(::getuid());

    const QString made = PrivateFolder::ensure(base, "Quillon");
    EXPECT_EQ(made, expected);
    EXPECT_EQ(modeOf(made), 0700u);

    ::chmod(made.toLocal8Bit().constData(), 0755);
    EXPECT_EQ(PrivateFolder::ensure(base, "Quillon"), expected);
    EXPECT_EQ(modeOf(made), 0700u) << "a folder others could enter is narrowed";

    // Someone planted a link (or a file) under the name: a fresh folder of our own is made instead.
    std::filesystem::remove(made.toStdString());
    std::filesystem::create_directory(root / "elsewhere");
    // The expected path is now a link to another folder, and ensure must not use it, so it returns
    // a different name with the same prefix.
    std::filesystem::create_directory_symlink(root / "elsewhere", made.toStdString());
    const QString fresh = PrivateFolder::ensure(base, "Quillon");
    EXPECT_NE(fresh, expected);
    EXPECT_TRUE(fresh.startsWith(base + "/Quillon-"));
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(fresh.toStdString()));
    EXPECT_FALSE(std::filesystem::is_symlink(fresh.toStdString()));
}
