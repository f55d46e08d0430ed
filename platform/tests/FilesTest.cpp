// Folders and files get exactly the modes asked for whatever the umask; the ownership test
// refuses what another user could have written.

#include "platform/Files.h"

#include "harness/TempDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ZEL::Platform::createFile;
using ZEL::Platform::isOwnerSafe;
using ZEL::Platform::makeFolders;

QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Sets the umask for one scope. The umask belongs to the whole process, so the destructor puts the
// old one back even when an ASSERT leaves the test early; otherwise later tests would run under
// it.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

class FileModes : public ::testing::TestWithParam<mode_t> {};

TEST_P(FileModes, NewFoldersAndFilesGetExactlyTheAskedMode) {
    UmaskGuard mask(GetParam());
    zel::test::TempDir dir;
    // Under umask 077 a plain mkdir asking for 0755 gives 0700, so the expected modes hold only if
    // makeFolders does more than pass the mode on. The folder "a" is checked too, since it is made
    // on the way to "c".
    ASSERT_TRUE(makeFolders(q(dir / "a/b/c"), 0755));
    EXPECT_EQ(modeOf(dir / "a"), 0755u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0755u);
    ASSERT_TRUE(createFile(q(dir / "a/b/c/log.txt"), 0644));
    EXPECT_EQ(modeOf(dir / "a/b/c/log.txt"), 0644u);
    ASSERT_TRUE(makeFolders(q(dir / "private"), 0700));
    EXPECT_EQ(modeOf(dir / "private"), 0700u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, FileModes, ::testing::Values(mode_t{0}, mode_t{022}, mode_t{077}));

TEST(Files, ExistingFoldersKeepTheirMode) {
    zel::test::TempDir dir;
    std::filesystem::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0711);
    // The existing folder has 0711, unlike the 0700 asked for, so a change to it would show.
    ASSERT_TRUE(makeFolders(q(dir / "open/inner"), 0700));
    EXPECT_EQ(modeOf(dir / "open"), 0711u);
    EXPECT_EQ(modeOf(dir / "open/inner"), 0700u);
}

TEST(Files, MakeFoldersFailsOverAFile) {
    zel::test::TempDir dir;
    std::ofstream(dir / "plain") << "x";
    EXPECT_FALSE(makeFolders(q(dir / "plain/below"), 0755));
}

TEST(Files, CreateFileRefusesExistingFilesAndLinks) {
    zel::test::TempDir dir;
    std::ofstream(dir / "there") << "x";
    EXPECT_FALSE(createFile(q(dir / "there"), 0644));
    // The link points to a file that does not exist. An open that follows links and may create
    // would make that target, which the last check rules out.
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(createFile(q(dir / "link"), 0644));
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

// The name serves both as the file name and as the label in a failure message.
struct SafetyCase {
    const char* name;
    mode_t mode;
    bool safe;
};

const SafetyCase kSafety[] = {
    {"owner only", 0600, true},   {"readable by all", 0644, true}, {"group writable", 0664, false},
    {"others writable", 0646, false}, {"everyone writable", 0666, false},
};

TEST(Files, OwnerSafetyFollowsTheWriteBits) {
    zel::test::TempDir dir;
    for (const auto& c : kSafety) {
        const auto path = dir / c.name;
        std::ofstream(path) << "[Plugin]\n";
        ::chmod(path.c_str(), c.mode);
        QString why;
        EXPECT_EQ(isOwnerSafe(q(path), &why), c.safe) << c.name;
        // The reason must be empty exactly when the file is accepted, so a refusal without a
        // reason fails too.
        EXPECT_EQ(why.isEmpty(), c.safe) << c.name;
    }
}

TEST(Files, OwnerSafetyRefusesFoldersAndMissingFiles) {
    zel::test::TempDir dir;
    EXPECT_FALSE(isOwnerSafe(q(dir.path())));
    EXPECT_FALSE(isOwnerSafe(q(dir / "missing")));
}

TEST(Files, OwnerSafetyRefusesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    zel::test::TempDir dir;
    const auto path = dir / "foreign.ini";
    std::ofstream(path) << "x";
    ::chmod(path.c_str(), 0644);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    QString why;
    // Mode 0644 passes the write-bit test, so the owner is the one thing left to refuse.
    EXPECT_FALSE(isOwnerSafe(q(path), &why));
    EXPECT_EQ(why, "it belongs to another user");
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_TRUE(isOwnerSafe(q(path)));  // root's own files are trusted
}

}  // namespace
