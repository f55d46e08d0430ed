// Install folders of the running code, and their replacement in tests.

#include "platform/InstallFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(InstallFolders, ExecutableAndLibraryFolderOfAStaticallyLinkedTest) {
    const QString expected =
        QString::fromStdString(std::filesystem::canonical("/proc/self/exe").parent_path().string()) + "/";
    ZEL::Platform::SystemInstallFolders folders;
    EXPECT_EQ(folders.executableFolder(), expected);
    // This test links the platform code statically, so its code lies in the executable.
    EXPECT_EQ(folders.libraryFolder(), expected);
}

class Fixed : public ZEL::Platform::InstallFolders {
public:
    QString executableFolder() const override { return "/opt/desktop/"; }
    QString libraryFolder() const override { return "/opt/library/"; }
};

TEST(InstallFolders, ReplaceableForTests) {
    ZEL::Platform::setInstallFolders(std::make_shared<Fixed>());
    EXPECT_EQ(ZEL::Platform::installFolders()->libraryFolder(), "/opt/library/");
    ZEL::Platform::setInstallFolders(nullptr);
    EXPECT_NE(ZEL::Platform::installFolders()->libraryFolder(), "/opt/library/");
}

}  // namespace
