// The store file on real files in a temporary folder: text that cannot be read back as
// written is refused before anything is stored; links at the store's path are never
// followed; a store folder or file that another user owns or others may write is refused
// with a logged reason; a damaged store is reported, kept aside, and its place logged; a row
// its MAC refuses can be deleted and replaced; serial numbers are UTF-8 in the store.

#include "TokenDatabaseFixture.h"

#include "engine/tokens/TokenAttributes.h"

#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using namespace ZEL::Store;
using store_test::text;
using store_test::TokenDatabase;
namespace fs = std::filesystem;

std::string withZero(const std::string& before, const std::string& after) { return before + '\0' + after; }

// A zero byte inside any text column: refused before anything is stored, so the token is
// never half-written and the next process never refuses the row.
TEST_F(TokenDatabase, TextWithAZeroByteIsRefusedBeforeAnythingIsStored) {
    struct Case {
        const char* column;
        std::function<void(ZEL::Tavolix::TokenAttributes&)> spoil;
    };
    const auto zeroed = store_test::bytes(withZero("Bank", "hidden"));
    const Case cases[] = {
        {"label", [&](auto& a) { a.setLabel(zeroed); }},
        {"serial", [&](auto& a) { a.setSerialNumber(store_test::bytes(withZero("Z1", "tail"))); }},
        {"extended attributes", [&](auto& a) { a.setExtendedAttributes(store_test::bytes(withZero("<x/>", "<y/>"))); }},
        {"user id", [&](auto& a) { a.setUserId(zeroed); }},
    };
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    for (const Case& c : cases) {
        auto token = store_test::fullToken("Z1");
        c.spoil(*token->attributes());
        EXPECT_EQ(database.addToken(token), kDatabaseFailure) << c.column;
        EXPECT_EQ(store_test::rawQuery(storeFile(), "SELECT count(*) FROM TOKENS"), std::vector<std::string>{"0"})
            << c.column;
    }
    // A label changed to one holding a zero byte is refused too; the stored one stays.
    ASSERT_EQ(database.addToken(store_test::fullToken("Z2", "kept")), kDatabaseOk);
    auto stored = database.readAllTokens()->value("Z2");
    EXPECT_EQ(database.setLabel(stored, QString::fromUtf8(withZero("new", "label").c_str(), 9)), kDatabaseFailure);
    SQLTokenDatabase again;
    ASSERT_EQ(again.refresh(), kDatabaseOk);
    ASSERT_TRUE(again.readAllTokens()->contains("Z2"));
    EXPECT_EQ(text(again.readAllTokens()->value("Z2")->label()), "kept");
    EXPECT_EQ(log(), "");
}

// A link in the store's place, dangling or to a file, is refused and nothing it points at is
// made, written or changed in mode.
TEST_F(TokenDatabase, ALinkAtTheStorePathIsNeverFollowed) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        bool targetExists;
    };
    for (const Case c : {Case{"dangling link", false}, Case{"link to a file", true}}) {
        fs::remove_all(dir / "store");
        fs::create_directories(dir / "store");
        const fs::path target = elsewhere / (std::string(c.what) + ".target");
        if (c.targetExists) {
            zel::test::writeFile(target, "someone else's file");
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        }
        fs::create_symlink(target, storeFile());
        SQLTokenDatabase database;
        EXPECT_EQ(database.refresh(), kDatabaseNotOpened) << c.what;
        EXPECT_EQ(fs::exists(target), c.targetExists) << c.what;
        if (c.targetExists) {
            EXPECT_EQ(zel::test::readFile(target), "someone else's file") << c.what;
            EXPECT_EQ(modeOf(target), 0640u) << c.what;
        }
        EXPECT_TRUE(fs::is_symlink(storeFile())) << c.what;
        EXPECT_NE(log().find("the store file " + storeFile().string() + " is a symbolic link"), std::string::npos)
            << log();
    }
}

// The SQL layer itself refuses a link too, whoever opens the store.
TEST_F(TokenDatabase, TheConnectionOpensNoLink) {
    fs::create_directories(dir / "store");
    fs::create_symlink(dir / "target", storeFile());
    TokenStore store(storeFile().string(), store_test::macDigest({1, 2, 3}));
    EXPECT_EQ(store.open(), kStoreAccessFailure);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// A store that is damaged is never an empty list that looks like success: the call fails,
// the damaged file is kept aside and the log says where; the next open finds a new store.
TEST_F(TokenDatabase, ADamagedStoreFailsAndTheLogSaysWhereItWasKept) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"not a database", [](const fs::path& f) { zel::test::writeFile(f, std::string(8192, 'x')); }},
        {"cut to its first page", [](const fs::path& f) { fs::resize_file(f, 4096); }},
        {"cut in its middle", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2 + 100); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "store");
        const std::size_t mark = log().size();
        {
            SQLTokenDatabase database;
            ASSERT_EQ(database.refresh(), kDatabaseOk);
            // Enough rows, with long icons, that the table spans many pages.
            for (int i = 0; i < 40; ++i) {
                auto token = store_test::fullToken("D" + std::to_string(i));
                token->attributes()->setIconData(store_test::bytes(std::string(900, 'i')));
                ASSERT_EQ(database.addToken(token), kDatabaseOk);
            }
        }
        c.damage(storeFile());
        const std::string damaged = zel::test::readFile(storeFile());
        PluginTokenManager manager;
        EXPECT_NE(manager.loadTokens(), kDatabaseOk) << c.what;
        const std::string aside = storeFile().string() + ".corrupt";
        EXPECT_EQ(log().substr(mark), "ERROR Zel Plugin - 26 Error - Zel database corruption detected\n"
                                      "ERROR Zel Plugin - 26 Error - the damaged Zel database was kept as " +
                                          aside + "\n")
            << c.what;
        EXPECT_EQ(zel::test::readFile(aside), damaged) << c.what;
        PluginTokenManager next;
        ASSERT_EQ(next.loadTokens(), kDatabaseOk) << c.what;
        ASSERT_TRUE(next.tokenMap(true)) << c.what;
        EXPECT_TRUE(next.tokenMap(true)->isEmpty()) << c.what;
    }
}

// A store takes its name only after its first commit, so an empty file at the store's name is a
// store cut to nothing, whatever journal lies beside it: reported once and kept aside with its
// journal, and the next open finds a new, empty store. What a maker killed on the way left under
// the private name is started over without a word.
TEST_F(TokenDatabase, AnEmptyStoreFileIsReportedOnceAndKeptAside) {
    const std::string firstTransaction =
        store_test::journalOfOpenTransaction(dir.path(), "", "CREATE TABLE PROPERTIES(KEY TEXT)");
    const std::string laterTransaction = store_test::journalOfOpenTransaction(
        dir.path(), "CREATE TABLE TOKENS(x); INSERT INTO TOKENS VALUES (1)", "DELETE FROM TOKENS");
    struct Case {
        const char* what;
        bool heldTokens;             // a store with a token committed was there before
        const char* leftAt;          // the name the empty file is left under
        const std::string* journal;  // none: no journal beside the empty file
        bool reported;
    };
    const std::string notYetWritten;
    const std::string store = "ZelTavolixStorageS";
    const std::string making = store + ".making";
    const Case cases[] = {
        {"cut to nothing, no journal", true, store.c_str(), nullptr, true},
        {"beside the journal of a later transaction", true, store.c_str(), &laterTransaction, true},
        {"beside the journal of a first transaction", false, store.c_str(), &firstTransaction, true},
        {"beside a first journal, not yet written", false, store.c_str(), &notYetWritten, true},
        {"under the private name, beside its first journal", false, making.c_str(), &firstTransaction, false},
        {"under the private name, alone", false, making.c_str(), nullptr, false},
    };
    const fs::path aside = storeFile().string() + ".corrupt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "store");
        fs::create_directories(dir / "store");
        if (c.heldTokens) {
            SQLTokenDatabase before;
            ASSERT_EQ(before.refresh(), kDatabaseOk);
            ASSERT_EQ(before.addToken(store_test::fullToken("H1")), kDatabaseOk);
        }
        const fs::path left = dir / "store" / c.leftAt;
        zel::test::writeFile(left, "");
        ASSERT_EQ(::chmod(left.c_str(), 0600), 0);
        if (c.journal) zel::test::writeFile(left.string() + "-journal", *c.journal);
        const std::size_t mark = log().size();
        if (c.reported) {
            SQLTokenDatabase database;
            EXPECT_EQ(database.refresh(), kDatabaseNotOpened);
            EXPECT_EQ(log().substr(mark),
                      "ERROR Zel Plugin - 26 Error - Zel database corruption detected\n"
                      "ERROR Zel Plugin - 26 Error - the damaged Zel database was kept as " +
                          aside.string() + "\n");
            ASSERT_TRUE(fs::exists(aside));
            EXPECT_EQ(fs::file_size(aside), 0u);
            EXPECT_EQ(fs::exists(aside.string() + "-journal"), c.journal != nullptr);
        }
        SQLTokenDatabase next;
        ASSERT_EQ(next.refresh(), kDatabaseOk);
        EXPECT_EQ(fs::exists(aside), c.reported);
        EXPECT_FALSE(fs::exists(storeFile().string() + "-journal"));
        EXPECT_FALSE(fs::exists(dir / "store" / making));
        EXPECT_EQ(serials(next), std::set<std::string>{});
        ASSERT_EQ(next.addToken(store_test::fullToken("N1")), kDatabaseOk);
        SQLTokenDatabase again;
        ASSERT_EQ(again.refresh(), kDatabaseOk);
        EXPECT_EQ(serials(again), std::set<std::string>{"N1"});
        const std::string logged = log().substr(mark);
        std::size_t reports = 0;
        for (std::size_t at = logged.find("corruption detected"); at != std::string::npos;
             at = logged.find("corruption detected", at + 1)) {
            ++reports;
        }
        EXPECT_EQ(reports, c.reported ? 1u : 0u) << logged;
    }
}

// No road but the maker's makes the store file: the keys and the property reads of a process
// whose store went (another process set it aside) open nothing at the store's name, through
// a provider's kept connection as through one opened for the read.
TEST_F(TokenDatabase, NoRoadMakesTheStoreFileInPlace) {
    {
        SQLTokenDatabase database;
        ASSERT_EQ(database.refresh(), kDatabaseOk);
    }
    KeyCache cache;
    ASSERT_NE(cache.propertyStore(), nullptr);
    ASSERT_TRUE(verifyDevicePassword(SecureBuffer(), &cache));
    fs::rename(storeFile(), storeFile().string() + ".elsewhere");
    struct Road {
        const char* what;
        std::function<bool()> read;
    };
    const Road roads[] = {
        {"the key's state", [] { return databaseKeyState() == kStoreOk; }},
        {"a property read", [] { return databaseKeyExists(); }},
        {"a new key", [] { return storeNewDatabaseKey(SecretBytes(16, 1), SecretBytes(32, 2)); }},
        {"a provider's connection",
         [&] {
             KeyValuePairPtr pair;
             KeyValueStore* store = cache.propertyStore();
             return store != nullptr && store->get(kDatabaseKeyProperty, pair) == kStoreOk;
         }},
    };
    for (const Road& r : roads) {
        EXPECT_FALSE(r.read()) << r.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(storeFile()))) << r.what << " made the store file";
    }
}

// A row refused by its MAC no longer blocks its serial: it can be deleted, or replaced by
// importing the token again.
TEST_F(TokenDatabase, ARowRefusedByItsMacCanBeDeletedAndReplaced) {
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    for (const char* serial : {"A", "B"}) ASSERT_EQ(database.addToken(store_test::fullToken(serial)), kDatabaseOk);
    auto forge = [&](const char* serial) {
        ASSERT_TRUE(store_test::rawExec(
            storeFile(), std::string("UPDATE TOKENS SET LABEL = 'forged' WHERE SERIALNUMBER = '") + serial + "'"));
    };
    forge("A");
    forge("B");
    EXPECT_TRUE(serials(database).empty());
    EXPECT_TRUE(database.holdsRefusedRow("A"));
    EXPECT_EQ(database.addToken(store_test::fullToken("A", "again")), kDatabaseOk);
    EXPECT_EQ(database.deleteToken("B"), kDatabaseOk);
    EXPECT_FALSE(database.holdsRefusedRow("B"));
    EXPECT_EQ(serials(database), (std::set<std::string>{"A"}));
    EXPECT_EQ(text(database.readAllTokens()->value("A")->label()), "again");
    EXPECT_EQ(store_test::rawQuery(storeFile(), "SELECT count(*) FROM TOKENS"), std::vector<std::string>{"1"});
}

// A serial outside ASCII is stored as UTF-8, and deleted by the same bytes.
TEST_F(TokenDatabase, ANonAsciiSerialIsStoredAndDeletedAsUtf8) {
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    const std::string serial = "T\xc3\xa9l\xc3\xa9" "01";  // "Télé01"
    ASSERT_EQ(database.addToken(store_test::fullToken(serial)), kDatabaseOk);
    EXPECT_EQ(store_test::rawQuery(storeFile(), "SELECT hex(SERIALNUMBER) FROM TOKENS"),
              std::vector<std::string>{"54C3A96CC3A93031"});
    ASSERT_TRUE(database.readAllTokens()->contains(QString::fromUtf8(serial.c_str())));
    EXPECT_EQ(database.deleteToken(QString::fromUtf8(serial.c_str())), kDatabaseOk);
    EXPECT_TRUE(serials(database).empty());
}

// (safe form) A store folder or file that another user owns or that others may write is
// refused with the reason in the log; nothing is read from it or written to it.
TEST_F(TokenDatabase, AStoreOthersOwnOrMayWriteIsRefused) {
    {
        SQLTokenDatabase database;
        ASSERT_EQ(database.refresh(), kDatabaseOk);
        ASSERT_EQ(database.addToken(store_test::fullToken("S1")), kDatabaseOk);
    }
    const fs::path folder = storeFile().parent_path();
    struct Case {
        const char* what;
        fs::path place;
        mode_t unsafe;
        mode_t safe;
        const char* reason;
    };
    const Case modes[] = {
        {"the store file", storeFile(), 0620, 0600, "may be written by others"},
        {"the store file", storeFile(), 0602, 0600, "may be written by others"},
        {"the store folder", folder, 0777, 0700, "may be written by others"},
        {"the store folder", folder, 0770, 0700, "may be written by others"},
    };
    for (const Case& c : modes) {
        const std::size_t mark = log().size();
        ASSERT_EQ(::chmod(c.place.c_str(), c.unsafe), 0);
        const std::string before = zel::test::readFile(storeFile());
        SQLTokenDatabase database;
        EXPECT_EQ(database.refresh(), kDatabaseNotOpened) << c.place;
        EXPECT_EQ(log().substr(mark), "ERROR Zel Plugin - 26 Error - Zel database refused: " + std::string(c.what) + " " +
                             c.place.string() + " " + c.reason + "\n");
        EXPECT_EQ(zel::test::readFile(storeFile()), before);
        ASSERT_EQ(::chmod(c.place.c_str(), c.safe), 0);
    }
    if (::geteuid() == 0) {
        // Another user's file or folder; a root-owned folder is a machine folder and is used.
        for (const fs::path& place : {storeFile(), folder}) {
            const std::size_t mark = log().size();
            ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
            SQLTokenDatabase database;
            EXPECT_EQ(database.refresh(), kDatabaseNotOpened) << place;
            EXPECT_NE(log().substr(mark).find(place.string() + " belongs to another user"), std::string::npos) << log();
            ASSERT_EQ(::chown(place.c_str(), 0, 0), 0);
        }
    }
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    EXPECT_EQ(serials(database), (std::set<std::string>{"S1"}));
}

// A new store is made with its final mode, by what opened it: never changed afterwards by
// path, so a recreate cannot change the mode of a file elsewhere.
TEST_F(TokenDatabase, ARecreatedStoreGetsItsModeWithoutTouchingAnythingElse) {
    zel::test::writeFile(storeFile(), std::string(8192, 'x'));
    ASSERT_EQ(::chmod(storeFile().c_str(), 0600), 0);
    const fs::path other = dir / "other-file";
    zel::test::writeFile(other, "x");
    ASSERT_EQ(::chmod(other.c_str(), 0640), 0);
    PluginTokenManager manager;
    EXPECT_NE(manager.loadTokens(), kDatabaseOk);
    EXPECT_EQ(modeOf(storeFile()), 0600u);
    EXPECT_EQ(modeOf(other), 0640u);
}

// Machine scope binds to the machine: its key is made once by the setup script, never by a
// process, and a process that finds none says which step makes it.
TEST_F(TokenDatabase, WithoutTheMachineKeyNoStoreIsMadeAndTheLogNamesTheSetUpStep) {
    const fs::path key = commonData / "Zel/Protect/Machine.key";
    fs::remove(key);
    SQLTokenDatabase database;
    EXPECT_EQ(database.refresh(), kDatabaseNotOpened);
    EXPECT_FALSE(fs::exists(key));
    EXPECT_NE(log().find("This machine's data-protection key has not been made: ask your administrator "
                         "to run \"dpkg-reconfigure tavolix\" as root, which makes it"),
              std::string::npos)
        << log();
}

}  // namespace
