// The store file below SQLite: a file cut to less than the database header (to nothing
// included), or with the header overwritten, is damaged, whatever journal lies beside it; one
// its maker still holds is read once the maker is done. A damaged file is set aside only while
// the store's name still leads to it.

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

using ZEL::Store::AsideResult;
using ZEL::Store::examineStoreFile;
using ZEL::Store::keepStoreFileAside;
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
        {"empty", "", StoreFileState::Damaged},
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

// A store takes its name only after its first commit, so an empty file at the store's name is
// damage even beside the journal of a database's first transaction.
TEST(StoreFile, AnEmptyFileIsDamagedWhateverJournalLiesBesideIt) {
    TempDir dir;
    const std::string firstTransaction = store_test::journalOfOpenTransaction(dir.path(), "", "CREATE TABLE t(x)");
    const std::string laterTransaction = store_test::journalOfOpenTransaction(
        dir.path(), "CREATE TABLE t(x); INSERT INTO t VALUES (1)", "UPDATE t SET x = 2");
    ASSERT_GE(firstTransaction.size(), 28u);
    ASSERT_GE(laterTransaction.size(), 28u);
    const std::string empty;
    const struct {
        const char* name;
        const std::string* journal;  // none: no journal beside the file
    } cases[] = {
        {"no journal", nullptr},
        {"journal of the first transaction", &firstTransaction},
        {"journal made, its header not yet written", &empty},
        {"journal of a transaction on a database that had pages", &laterTransaction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "store";
        writeFile(path, "");
        std::filesystem::remove(dir / "store-journal");
        if (c.journal) writeFile(dir / "store-journal", *c.journal);
        EXPECT_EQ(examineStoreFile(q(path)), StoreFileState::Damaged);
    }
}

// The file judged damaged is set aside with its journal, under the name chosen; a file that
// took the store's name since (another process set the judged one aside and made a new store)
// is left where it is, and so is everything when the aside name is taken, by a link that leads
// nowhere too.
TEST(StoreFile, OnlyTheFileJudgedDamagedIsSetAside) {
    TempDir dir;
    const auto path = dir / "store";
    const auto aside = dir / "store.corrupt";
    const auto chooseAside = [&](const QString& store) {
        EXPECT_EQ(store, q(path));
        return q(aside);
    };
    enum class Then { Nothing, Replaced, AsideTaken };
    const struct {
        const char* name;
        Then then;
        AsideResult result;
    } cases[] = {
        {"still at the store's name", Then::Nothing, AsideResult::KeptAside},
        {"another file renamed over it", Then::Replaced, AsideResult::Replaced},
        {"the aside name a link that leads nowhere", Then::AsideTaken, AsideResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::filesystem::remove(aside);
        std::filesystem::remove(dir / "store.corrupt-journal");
        writeFile(path, std::string(8192, 'x'));
        writeFile(dir / "store-journal", "its journal");
        ZEL::Platform::Descriptor judged;
        ASSERT_EQ(examineStoreFile(q(path), &judged), StoreFileState::Damaged);
        ASSERT_GE(judged.get(), 0);
        if (c.then == Then::Replaced) {
            writeFile(dir / "new", kHeader + std::string(4080, 'n'));
            std::filesystem::rename(dir / "new", path);
        }
        if (c.then == Then::AsideTaken) std::filesystem::create_symlink(dir / "nowhere" / "at-all", aside);
        QString keptAs;
        EXPECT_EQ(keepStoreFileAside(q(path), judged.get(), chooseAside, &keptAs), c.result);
        if (c.result == AsideResult::KeptAside) {
            EXPECT_EQ(keptAs, q(aside));
            EXPECT_EQ(readFile(aside), std::string(8192, 'x'));
            EXPECT_EQ(readFile(dir / "store.corrupt-journal"), "its journal");
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_FALSE(std::filesystem::exists(dir / "store-journal"));
        } else {
            const std::string expected =
                c.then == Then::Replaced ? kHeader + std::string(4080, 'n') : std::string(8192, 'x');
            EXPECT_TRUE(readFile(path) == expected) << "the file at the store's name was moved";
            EXPECT_TRUE(std::filesystem::exists(dir / "store-journal"));
        }
        if (c.then == Then::AsideTaken) {
            EXPECT_TRUE(std::filesystem::is_symlink(aside));
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "store.making")) << "the lock's name is left behind";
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
