// The store file below SQLite: a file cut to less than the database header, or with the header
// overwritten, is damaged; an empty file is damaged unless its maker still holds it, and then
// it is read once the maker is done.

#include "database/StoreFile.h"

#include "harness/TempDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace zel::test {
namespace {

using ZEL::Store::examineStoreFile;
using ZEL::Store::NewStoreFile;
using ZEL::Store::StoreFileState;

const std::string kHeader = std::string("SQLite format 3") + '\0';

QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

TEST(StoreFile, WhatIsReadAsADatabase) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        StoreFileState state;
    };
    const Case cases[] = {
        {"empty, no maker", "", StoreFileState::Damaged},
        {"one byte", "S", StoreFileState::Damaged},
        {"header only", kHeader, StoreFileState::Damaged},
        {"99 bytes", kHeader + std::string(83, 'x'), StoreFileState::Damaged},
        {"100 bytes", kHeader + std::string(84, 'x'), StoreFileState::Readable},
        {"header overwritten", std::string(4096, 'x'), StoreFileState::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "store";
        writeFile(path, c.bytes);
        EXPECT_EQ(examineStoreFile(q(path)), c.state);
    }
    EXPECT_EQ(examineStoreFile(q(dir / "missing")), StoreFileState::Unreadable);
}

TEST(StoreFile, AnEmptyFileInTheMakingIsReadOnceItsMakerIsDone) {
    TempDir dir;
    const auto path = dir / "store";
    auto maker = std::make_unique<NewStoreFile>();
    ASSERT_TRUE(maker->make(q(path), 0600));
    ASSERT_TRUE(maker->made());
    std::thread filling([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeFile(path, kHeader + std::string(4080, '\0'));
        maker.reset();  // the lock goes with it
    });
    EXPECT_EQ(examineStoreFile(q(path)), StoreFileState::Readable);
    filling.join();
}

TEST(StoreFile, TheSecondMakerFindsTheFileMadeAndHoldsNothing) {
    TempDir dir;
    const auto path = dir / "store";
    NewStoreFile first;
    ASSERT_TRUE(first.make(q(path), 0600));
    NewStoreFile second;
    EXPECT_TRUE(second.make(q(path), 0600));
    EXPECT_FALSE(second.made());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no file in the making is left behind";
}

}  // namespace
}  // namespace zel::test
