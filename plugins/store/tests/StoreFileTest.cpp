// The store file below SQLite: a file cut to less than the database header, or with the header
// overwritten, is damaged; an empty file is damaged unless its maker still holds it, and then
// it is read once the maker is done, or unless SQLite's journal beside it is that of the
// store's first transaction, and then nothing was ever committed to it.

#include "StoreTestSupport.h"

#include "database/StoreFile.h"

#include "harness/TempDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace zel::test {
namespace {

using ZEL::Store::examineStoreFile;
using ZEL::Store::NewStoreFile;
using ZEL::Store::StoreFileState;

const std::string kHeader = std::string("SQLite format 3") + '\0';

QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A first commit that makes nothing: the test fills the file itself.
bool nothingCommitted(const QString&) { return true; }

TEST(StoreFile, WhatIsReadAsADatabase) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        StoreFileState state;
    };
    const Case cases[] = {
        {"empty, no maker: never committed", "", StoreFileState::Unmade},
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

// An empty store file beside a journal: only the journal of a database's first transaction
// (SQLite's own, made while the first tables were being created) says that nothing was ever
// committed; a journal of a later transaction, or one that is not SQLite's, leaves the file
// damaged.
TEST(StoreFile, AnEmptyFileIsUnmadeAloneOrBesideTheJournalOfAFirstTransaction) {
    TempDir dir;
    const std::string firstTransaction = store_test::journalOfOpenTransaction(dir.path(), "", "CREATE TABLE t(x)");
    const std::string laterTransaction = store_test::journalOfOpenTransaction(
        dir.path(), "CREATE TABLE t(x); INSERT INTO t VALUES (1)", "UPDATE t SET x = 2");
    ASSERT_GE(firstTransaction.size(), 28u);
    ASSERT_GE(laterTransaction.size(), 28u);
    std::string otherBytes(firstTransaction.size(), '\x5a');
    struct Case {
        const char* name;
        const std::string* journal;  // none: no journal beside the file
        StoreFileState state;
    };
    const std::string empty;
    const Case cases[] = {
        {"no journal", nullptr, StoreFileState::Unmade},
        {"journal of the first transaction", &firstTransaction, StoreFileState::Unmade},
        {"journal made, its header not yet written", &empty, StoreFileState::Unmade},
        {"journal of a transaction on a database that had pages", &laterTransaction, StoreFileState::Damaged},
        {"journal that is not SQLite's", &otherBytes, StoreFileState::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "store";
        writeFile(path, "");
        std::filesystem::remove(dir / "store-journal");
        if (c.journal) writeFile(dir / "store-journal", *c.journal);
        EXPECT_EQ(examineStoreFile(q(path)), c.state);
    }
}

TEST(StoreFile, AnEmptyFileInTheMakingIsReadOnceItsMakerIsDone) {
    TempDir dir;
    const auto path = dir / "store";
    auto maker = std::make_unique<NewStoreFile>();
    ASSERT_TRUE(maker->make(q(path), 0600, nothingCommitted));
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
    ASSERT_TRUE(first.make(q(path), 0600, nothingCommitted));
    NewStoreFile second;
    EXPECT_TRUE(second.make(q(path), 0600, nothingCommitted));
    EXPECT_FALSE(second.made());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no file in the making is left behind";
}

// A maker killed between giving its file the store's name and dropping the private name leaves
// both names on the store. The next maker (after that store was kept aside as damaged, say)
// never starts its own store over in that file.
TEST(StoreFile, APrivateNameLeftOnAStoreIsNeverMadeOverAgain) {
    TempDir dir;
    const auto path = dir / "store";
    const std::string stored = kHeader + std::string(4080, 's');
    {
        NewStoreFile first;
        ASSERT_TRUE(first.make(q(path), 0600, [&](const QString& making) {
            writeFile(making.toStdString(), stored);
            return true;
        }));
    }
    std::filesystem::create_hard_link(path, dir / "store.making");  // the kill's leftover
    std::filesystem::rename(path, dir / "store.corrupt");
    NewStoreFile next;
    ASSERT_TRUE(next.make(q(path), 0600, [&](const QString& making) {
        writeFile(making.toStdString(), kHeader + std::string(4080, 'n'));
        return true;
    }));
    EXPECT_TRUE(next.made());
    EXPECT_TRUE(readFile(dir / "store.corrupt") == stored) << "the store kept aside was made over";
    EXPECT_TRUE(readFile(path) == kHeader + std::string(4080, 'n')) << "the new store is not the one made";
    EXPECT_FALSE(std::filesystem::exists(dir / "store.making"));
}

}  // namespace
}  // namespace zel::test
