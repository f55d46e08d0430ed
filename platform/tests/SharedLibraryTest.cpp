// Libraries load by absolute path only; failures say why.

#include "platform/SharedLibrary.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using ZEL::Platform::DlopenLibraryLoader;

// Checks that the loader opens a library by absolute path, resolves its exports, and otherwise
// returns nothing with an error text. A small test library whose path is set by the build serves
// as the good case; the other tests vary the path or the file.
TEST(SharedLibrary, LoadsByAbsolutePathAndResolvesExports) {
    QString error;
    auto library = DlopenLibraryLoader().load(ZEL_TEST_LIBRARY, &error);
    ASSERT_TRUE(library) << error.toStdString();
    auto answer = reinterpret_cast<int (*)()>(library->resolve("zelTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // An unknown name gives null, so callers must check before calling.
    EXPECT_EQ(library->resolve("ZEL_ZTP_GetVersion"), nullptr);
}

TEST(SharedLibrary, RelativePathsAreNeverSearched) {
    const std::string absolute = ZEL_TEST_LIBRARY;
    const std::string name = absolute.substr(absolute.rfind('/') + 1);
    // The file exists under this name, so the refusal comes from the form of the path.
    for (const std::string& relative : {name, "./" + name}) {
        QString error;
        EXPECT_FALSE(DlopenLibraryLoader().load(QString::fromStdString(relative), &error)) << relative;
        EXPECT_TRUE(error.startsWith("not an absolute path")) << error.toStdString();
    }
}

TEST(SharedLibrary, MissingFilesAndNonSharedObjectsFail) {
    zel::test::TempDir dir;
    // Present but not loadable, unlike libmissing.so, which does not exist.
    std::ofstream(dir / "libtext.so") << "not an ELF file\n";
    for (const auto& path : {dir / "libmissing.so", dir / "libtext.so"}) {
        QString error;
        EXPECT_FALSE(DlopenLibraryLoader().load(QString::fromStdString(path.string()), &error)) << path;
        EXPECT_FALSE(error.isEmpty());
    }
}

}  // namespace
