// The check of files that choose code or trust: the real path, every folder on it and the file
// as opened, by owner and write bits; links resolved and their targets checked; FIFOs refused
// without waiting; and the library loader refusing what the check refuses.

#include "platform/SharedLibrary.h"
#include "platform/TrustedFile.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ZEL::Platform::TrustedFile;

constexpr uid_t kOtherUser = 65534;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A folder of the test's own that others may pass through, as a system folder would be.
struct Tree {
    Tree() { ::chmod(dir.path().c_str(), 0755); }
    fs::path folder(const char* name, mode_t mode, uid_t owner = 0) const {
        const fs::path path = dir / name;
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }
    static fs::path file(const fs::path& folder, const char* name, mode_t mode, uid_t owner = 0) {
        const fs::path path = folder / name;
        std::ofstream(path) << "content";
        ::chmod(path.c_str(), mode);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }
    zel::test::TempDir dir;
};

TEST(TrustedFile, OwnerAndWriteBitsOfTheFileAndEveryFolderOnItsPath) {
    ASSERT_EQ(::geteuid(), 0u) << "the cases give files to another user";
    Tree tree;
    const fs::path plain = tree.folder("plain", 0755);
    const fs::path sticky = tree.folder("sticky", 01777);
    const fs::path open = tree.folder("open", 0777);
    const fs::path group = tree.folder("group", 0775);
    const fs::path foreign = tree.folder("foreign", 0755, kOtherUser);
    const fs::path nested = tree.folder("open/inner", 0755);
    const struct {
        const char* name;
        fs::path path;
        const char* why;  // empty: passes
    } cases[] = {
        {"owner only", Tree::file(plain, "a", 0600), ""},
        {"readable by all", Tree::file(plain, "b", 0644), ""},
        {"group may write", Tree::file(plain, "c", 0664), "others may write it"},
        {"others may write", Tree::file(plain, "d", 0646), "others may write it"},
        {"another user's file", Tree::file(plain, "e", 0644, kOtherUser), "it belongs to another user"},
        {"in a sticky folder", Tree::file(sticky, "f", 0644), ""},
        {"in a folder others may write", Tree::file(open, "g", 0644), "others may write folder "},
        {"in a folder the group may write", Tree::file(group, "h", 0644), "others may write folder "},
        {"in another user's folder", Tree::file(foreign, "i", 0644), "belongs to another user"},
        {"below a folder others may write", Tree::file(nested, "j", 0644), "others may write folder "},
        {"missing", plain / "missing", "it does not exist"},
        {"a folder", plain, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        QString why;
        const std::unique_ptr<TrustedFile> file = TrustedFile::open(q(c.path), &why);
        EXPECT_EQ(file != nullptr, *c.why == '\0') << c.name << ": " << why.toStdString();
        if (*c.why != '\0') {
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.why))) << c.name << ": " << why.toStdString();
        } else if (file) {
            EXPECT_EQ(file->resolvedPath(), q(fs::canonical(c.path)));
        }
    }
}

// A link is followed to the file it names, and that file and its folders are what is checked:
// another user's link to root's file names root's file (so the user cannot re-point what was
// checked); root's link to another user's file is refused.
TEST(TrustedFile, LinksAreResolvedAndTheirTargetsChecked) {
    ASSERT_EQ(::geteuid(), 0u) << "the cases give files to another user";
    Tree tree;
    const fs::path system = tree.folder("system", 0755);
    const fs::path user = tree.folder("user", 0755, kOtherUser);
    const fs::path good = Tree::file(system, "good.so", 0644);
    const fs::path theirs = Tree::file(user, "theirs.so", 0644);
    fs::create_symlink(good, user / "link-to-good");
    ASSERT_EQ(::lchown((user / "link-to-good").c_str(), kOtherUser, kOtherUser), 0);
    fs::create_symlink(theirs, system / "link-to-theirs");
    fs::create_symlink(user, system / "link-to-user-folder");

    QString why;
    const auto resolved = TrustedFile::open(q(user / "link-to-good"), &why);
    ASSERT_TRUE(resolved) << why.toStdString();
    EXPECT_EQ(resolved->resolvedPath(), q(good));
    EXPECT_FALSE(TrustedFile::open(q(system / "link-to-theirs"), &why));
    EXPECT_TRUE(why.contains("belongs to another user")) << why.toStdString();
    // Links on the way are resolved as well: what is checked, and named, is root's file.
    const auto through = TrustedFile::open(q(system / "link-to-user-folder" / "link-to-good"), &why);
    ASSERT_TRUE(through) << why.toStdString();
    EXPECT_EQ(through->resolvedPath(), q(good));
}

TEST(TrustedFile, AFifoIsRefusedWithoutWaitingForAWriter) {
    Tree tree;
    const fs::path fifo = tree.dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QString why;
    EXPECT_FALSE(TrustedFile::open(q(fifo), &why));
    EXPECT_EQ(why, "it is not a regular file");
}

TEST(TrustedFile, ReadsTheFileItOpenedWithinItsLimit) {
    Tree tree;
    const fs::path path = tree.dir / "bundle.pem";
    std::ofstream(path) << "0123456789";
    ::chmod(path.c_str(), 0644);
    const auto file = TrustedFile::open(q(path));
    ASSERT_TRUE(file);
    // Replacing the name afterwards changes nothing in what was opened.
    fs::remove(path);
    std::ofstream(path) << "replaced";
    QByteArray content;
    EXPECT_TRUE(file->readAll(&content, 10));
    EXPECT_EQ(content, "0123456789");
    EXPECT_FALSE(file->readAll(&content, 9));
}

TEST(TrustedFile, TheLoaderRefusesWhatTheCheckRefuses) {
    ASSERT_EQ(::geteuid(), 0u);
    Tree tree;
    const fs::path open = tree.folder("open", 0777);
    const fs::path library = open / "libtest.so";
    fs::copy_file(ZEL_TEST_LIBRARY, library);
    ::chmod(library.c_str(), 0755);
    QString error;
    EXPECT_FALSE(ZEL::Platform::DlopenLibraryLoader().load(q(library), &error));
    EXPECT_TRUE(error.contains("others may write folder " + q(open))) << error.toStdString();
    ::chmod(open.c_str(), 0755);
    EXPECT_TRUE(ZEL::Platform::DlopenLibraryLoader().load(q(library), &error)) << error.toStdString();
}

}  // namespace
