// The two tables, the token row and its MAC, the property rows, and the two stores over them.

#include "StoreTestSupport.h"

#include "database/TokenStore.h"
#include "schema/StoreDate.h"
#include "sql/StoreResult.h"

#include "harness/Bytes.h"

#include <openssl/sha.h>
#include <sqlite3.h>

namespace {

using namespace ZEL::Store;
using store_test::bytes;
using store_test::fullToken;
using store_test::text;

// Tests the token table and the property table of one store file through TokenStore and
// KeyValueStore. Most results are checked twice: through the store's own reads, and through raw
// SQL on the same file, which shows what is really on disk. The MAC of a token row is computed
// over the key bytes declared here and the row's values, so a change made outside the store shows
// up at the next load. Some tests make such changes themselves, by flipping a bit, inserting odd
// rows or dropping a table, and then check what the store answers.
const std::vector<unsigned char> kChecksumKey(32, 0x5a);

class Schema : public store_test::StoreTest {
protected:
    std::filesystem::path file() const { return dir / "ZelTavolixStorageS"; }
    // Each call gives a new store on the same path with the same key, so a row written through one
    // of them verifies through another.
    std::unique_ptr<TokenStore> tokenStore() {
        return std::make_unique<TokenStore>(file().string(), store_test::macDigest(kChecksumKey));
    }
    // SQLite keeps the text of a CREATE TABLE in sqlite_master, so comparing it checks columns,
    // types and their order at once. The descending sort puts TOKENS before PROPERTIES, the order
    // the tests expect.
    std::vector<std::string> tables() const {
        return store_test::rawQuery(file(), "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name DESC");
    }
    // Loads everything and indexes it by serial number. The result code is compared here because a
    // load can refuse some rows and still hand over the rest; the serials of refused rows go to
    // the caller's vector if one is given.
    std::map<std::string, TokenPtr> load(TokenStore& store, StoreResult expected, std::vector<std::string>* refused = nullptr) {
        std::shared_ptr<TokenList> tokens;
        EXPECT_EQ(store.loadTokens(tokens, refused), expected);
        std::map<std::string, TokenPtr> bySerial;
        // A load that gives no list ends in an empty map, so the calling test fails on a missing
        // entry and not on a null pointer.
        if (tokens) {
            for (const auto& t : *tokens) bySerial[text(t->serialNumber())] = t;
        }
        return bySerial;
    }
};

// The column order is part of the format: the INSERT statements name no columns, so values go in
// by position, and the MAC is computed over the 23 columns before it in this same order.
constexpr const char* kTokensTable =
    "CREATE TABLE TOKENS (SERIALNUMBER TEXT PRIMARY KEY, SEED BLOB, INTERVAL INTEGER, DIGITS INTEGER, PINREQUIRED "
    "INTEGER, URL TEXT, USERID TEXT, FIRSTNAME TEXT, LASTNAME TEXT, LABEL TEXT, DEATHDATE TEXT, ALGORITHM INTEGER, "
    "EVENTCOUNT INTEGER, FOBSTYLE INTEGER, ICONDATA BLOB, ICONTYPE INTEGER, BIRTHDATE TEXT, EXTENDEDATTS TEXT, "
    "APPDERIVEDSEED INTEGER, TIMEDERIVEDSEED INTEGER, MODE INTEGER, FORMFACTOR INTEGER, CRYPTOCHECKSUM BLOB, MAC BLOB)";
// PROPVALUE is a BLOB for every kind of property; PROPTYPE says how its bytes are to be read: 0
// for an integer, 1 for text, 2 for binary.
constexpr const char* kPropertiesTable =
    "CREATE TABLE PROPERTIES (PROPKEY TEXT PRIMARY KEY, PROPVALUE BLOB, PROPTYPE INTEGER)";

TEST_F(Schema, EachStoreCreatesOnlyItsOwnTableWithTheExactText) {
    auto tokens = tokenStore();
    // Building a store creates no table; that waits for the first operation.
    EXPECT_TRUE(tables().empty());
    ASSERT_EQ(tokens->deleteAllTokens(), kStoreOk);  // an empty table: nothing to delete
    EXPECT_EQ(tables(), std::vector<std::string>{kTokensTable});
    KeyValueStore properties(file().string());
    KeyValuePairPtr pair;
    // The key is not found, which is different from a failure: the table was created and searched,
    // and held no such row.
    EXPECT_EQ(properties.get("DatabaseKey", pair), kStoreNotFound);
    EXPECT_EQ(tables(), (std::vector<std::string>{kTokensTable, kPropertiesTable}));
}

// Compares the loaded token with the original field by field. A new column needs its own line
// here, as nothing else in this test would notice that it is lost on the way.
TEST_F(Schema, EveryFieldRoundTrips) {
    auto store = tokenStore();
    const TokenPtr original = fullToken("000111222333", "My token");
    ASSERT_EQ(store->addToken(original), kStoreOk);
    // Loading with kStoreOk also shows that the MAC computed from the values read equals the one
    // computed from the values written.
    auto loaded = load(*store, kStoreOk);
    ASSERT_EQ(loaded.size(), 1u);
    const TokenPtr& t = loaded.begin()->second;
    const auto& a = *t->attributes();
    const auto& o = *original->attributes();
    EXPECT_EQ(text(a.serialNumber()), "000111222333");
    EXPECT_EQ(text(t->seed()), text(original->seed()));
    EXPECT_EQ(a.interval(), o.interval());
    EXPECT_EQ(a.digits(), o.digits());
    EXPECT_EQ(a.pinRequired(), o.pinRequired());
    EXPECT_EQ(text(a.url()), text(o.url()));
    EXPECT_EQ(text(a.userId()), text(o.userId()));
    EXPECT_EQ(text(a.firstName()), text(o.firstName()));
    EXPECT_EQ(text(a.lastName()), text(o.lastName()));
    EXPECT_EQ(text(a.label()), "My token");
    EXPECT_EQ(a.deathDate(), o.deathDate());
    EXPECT_EQ(a.algorithmType(), o.algorithmType());
    EXPECT_EQ(a.algorithm(), o.algorithm());
    EXPECT_EQ(a.eventCount(), o.eventCount());
    EXPECT_EQ(a.fobStyle(), o.fobStyle());
    EXPECT_EQ(text(a.iconData()), text(o.iconData()));
    EXPECT_EQ(a.iconType(), o.iconType());
    EXPECT_EQ(a.birthDate(), o.birthDate());
    EXPECT_EQ(text(a.extendedAttributes()), text(o.extendedAttributes()));
    EXPECT_EQ(a.appDerivedSeed(), o.appDerivedSeed());
    EXPECT_EQ(a.timeDerivedSeed(), o.timeDerivedSeed());
    EXPECT_EQ(a.mode(), o.mode());
    EXPECT_EQ(a.formFactor(), o.formFactor());
    EXPECT_EQ(text(t->cryptoChecksum()), "checksum-bytes");
    EXPECT_TRUE(t->hasCryptoChecksum());
    // The round trip alone would pass with any date format that reads back what it wrote. This
    // pins the form on disk: month, day and year with slashes, while the date in memory is year,
    // month and day without separators.
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT DEATHDATE || ' ' || BIRTHDATE FROM TOKENS"),
              std::vector<std::string>{"12/31/2035 01/02/2024"});
}

TEST_F(Schema, TokenWithoutDatesStoresNullAndReadsBackNoDate) {
    auto store = tokenStore();
    ASSERT_EQ(store->addToken(store_test::bareToken("bare")), kStoreOk);
    // The query asks for typeof() and not for the values, because joining a NULL with || gives
    // NULL and would hide which column it came from. Five absent values give "null" five times.
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT typeof(DEATHDATE) || typeof(BIRTHDATE) || typeof(LABEL) || "
                                           "typeof(SEED) || typeof(CRYPTOCHECKSUM) FROM TOKENS"),
              std::vector<std::string>{"nullnullnullnullnull"});
    auto loaded = load(*store, kStoreOk);
    ASSERT_EQ(loaded.count("bare"), 1u);
    EXPECT_TRUE(loaded["bare"]->attributes()->deathDate().isEmpty());
    EXPECT_TRUE(loaded["bare"]->attributes()->birthDate().isEmpty());
    EXPECT_FALSE(loaded["bare"]->hasCryptoChecksum());
}

// A date is written only if all eight characters are there: both "2024" alone and "1999123" give
// empty text. It is read only from two-digit month and day and four-digit year, so "2/29/2024" and
// the eleven-character "02/29/20245" give no date, while dashes are accepted as well as slashes.
TEST_F(Schema, DateTexts) {
    const struct {
        const char* compact;  // 8 bytes, '.' for a zero byte
        const char* stored;
    } writes[] = {{"20240229", "02/29/2024"}, {"2024....", ""}, {"........", ""}, {"1999123.", ""}};
    for (const auto& w : writes) {
        ZEL::Tavolix::ZtpCompactDate d;
        // The dot keeps the table readable and lets the whole input be printed when a case fails;
        // a real zero byte would cut the message short.
        for (int i = 0; i < 8; ++i) d.text[i] = w.compact[i] == '.' ? '\0' : w.compact[i];
        EXPECT_EQ(dateToStoreText(d), w.stored) << w.compact;
    }
    const struct {
        const char* stored;
        const char* compact;  // "" for no date
    } reads[] = {{"02/29/2024", "20240229"}, {"02-29-2024", "20240229"}, {"2/29/2024", ""}, {"02/29/20245", ""},
                 {"", ""}};
    for (const auto& r : reads) {
        const auto d = dateFromStoreText(r.stored);
        // The length is given because the text is eight characters with no terminator to rely on.
        EXPECT_EQ(d.isEmpty() ? std::string() : std::string(d.text, 8), r.compact) << r.stored;
    }
}

// Changing any stored value of a row behind the store's back refuses that row only.
bool flipLowestBit(const std::filesystem::path& file, const std::string& column, const std::string& serial,
                   std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    // A column name cannot be bound as a parameter, so it is joined into the statement text. The
    // serial number is bound in both statements.
    bool ok = sqlite3_prepare_v2(db, ("SELECT " + column + " FROM TOKENS WHERE SERIALNUMBER = ?").c_str(), -1, &read,
                                 nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, ("UPDATE TOKENS SET " + column + " = ? WHERE SERIALNUMBER = ?").c_str(), -1,
                                 &write, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_bind_text(read, 1, serial.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_step(read) == SQLITE_ROW;
    if (ok) {
        // The type of the stored value decides how it is changed and bound again, so the row
        // differs in one bit and not also in its storage type.
        const int type = sqlite3_column_type(read, 0);
        if (type == SQLITE_INTEGER) {
            // 30 becomes 31, and 0 becomes 1.
            ok = sqlite3_bind_int64(write, 1, sqlite3_column_int64(read, 0) ^ 1) == SQLITE_OK;
        } else {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(read, 0));
            // SQLite gives a null pointer for a NULL or an empty blob. Either becomes an empty
            // string here and fails the flip, as there is no byte to change.
            std::string value(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(read, 0)));
            ok = !value.empty();
            // For the serial "B-middle" the last byte 'e' (0x65) becomes 'd' (0x64), giving
            // "B-middld".
            if (ok) value.back() = static_cast<char>(value.back() ^ 1);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the string is
            // gone by the time the statement is stepped below.
            ok = ok && (type == SQLITE_TEXT ? sqlite3_bind_text(write, 1, value.data(), static_cast<int>(value.size()),
                                                                SQLITE_TRANSIENT)
                                            : sqlite3_bind_blob(write, 1, value.data(), static_cast<int>(value.size()),
                                                                SQLITE_TRANSIENT)) == SQLITE_OK;
        }
    }
    // An UPDATE that matches no row also ends with SQLITE_DONE, so the count of changed rows is
    // what proves that the flip took place. The WHERE uses the old serial even when the serial is
    // the column being changed.
    ok = ok && sqlite3_bind_text(write, 2, serial.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_step(write) == SQLITE_DONE && sqlite3_changes(db) == 1;
    // The message belongs to the connection, so it is copied before the statements are finalized
    // and the connection is closed.
    if (!ok && error) *error = sqlite3_errmsg(db);
    // Both statements go before the close, since sqlite3_close refuses while one is alive.
    // Finalizing a null statement does nothing, so a failed prepare needs no case of its own.
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_close(db);
    return ok;
}

TEST_F(Schema, ChangeInAnyStoredColumnRefusesOnlyThatRow) {
    const char* columns[] = {"SERIALNUMBER", "SEED",      "INTERVAL",     "DIGITS",         "PINREQUIRED",
                             "URL",          "USERID",    "FIRSTNAME",    "LASTNAME",       "LABEL",
                             "DEATHDATE",    "ALGORITHM", "EVENTCOUNT",   "FOBSTYLE",       "ICONDATA",
                             "ICONTYPE",     "BIRTHDATE", "EXTENDEDATTS", "APPDERIVEDSEED", "TIMEDERIVEDSEED",
                             "MODE",         "FORMFACTOR", "CRYPTOCHECKSUM"};
    // All columns of the table but MAC, which is not part of its own input.
    ASSERT_EQ(std::size(columns), 23u);
    for (const char* column : columns) {
        // Each column starts from a new file, so exactly one bit differs from what the store
        // wrote.
        std::filesystem::remove(file());
        auto store = tokenStore();
        // The row to be damaged has a neighbour on each side; a load that stopped at the first bad
        // row would lose one of them.
        for (const char* serial : {"A-first", "B-middle", "C-last"}) ASSERT_EQ(store->addToken(fullToken(serial)), kStoreOk);
        // The store is closed while the file is changed from outside; the load below opens it
        // again.
        ASSERT_EQ(store->close(), kStoreOk);
        // One raw byte of the middle row changes: the lowest bit of a number, of the last
        // byte of a text or blob.
        std::string error;
        ASSERT_TRUE(flipLowestBit(file(), column, "B-middle", &error)) << column << ": " << error;
        std::vector<std::string> refused;
        // The result reports the mismatch although a list is returned as well, so a caller has to
        // look at both.
        auto loaded = load(*store, kStoreMacMismatch, &refused);
        EXPECT_EQ(loaded.size(), 2u) << column;
        // Names the two survivors, so a changed serial such as "B-middld" cannot pass as one of
        // them.
        EXPECT_EQ(loaded.count("A-first") + loaded.count("C-last"), 2u) << column;
        EXPECT_EQ(refused.size(), 1u) << column;
    }
}

TEST_F(Schema, RowMacIsSha256OverKeyAndTheRowBytesWithOneZeroForEachEmptyValue) {
    auto store = tokenStore();
    ASSERT_EQ(store->addToken(store_test::bareToken("S1")), kStoreOk);
    // The Part's byte string for a token with only serial, interval 30 and digits 6: serial,
    // one zero for the empty seed, the integers little-endian, one zero per empty text,
    // blob and date.
    std::vector<unsigned char> input(kChecksumKey);
    // The input is put together by hand and not with the store's code, so a change in the order or
    // width of any value makes the comparison fail. It comes to 89 bytes: the 32 of the key and 57
    // of the row.
    auto add = [&](std::initializer_list<unsigned char> b) { input.insert(input.end(), b); };
    // Least significant byte first: 30 gives 1e 00 00 00. An integer takes four bytes even when it
    // is 0, unlike an empty text, which gives a single zero.
    auto int32 = [&](std::uint32_t v) { add({static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                             static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}); };
    add({'S', '1'});
    add({0});             // SEED
    int32(30);            // INTERVAL
    int32(6);             // DIGITS
    int32(0);             // PINREQUIRED
    for (int i = 0; i < 6; ++i) add({0});  // URL USERID FIRSTNAME LASTNAME LABEL DEATHDATE
    int32(0);             // ALGORITHM
    int32(0);             // EVENTCOUNT
    int32(0);             // FOBSTYLE
    add({0});             // ICONDATA
    int32(0);             // ICONTYPE
    add({0});             // BIRTHDATE
    add({0});             // EXTENDEDATTS
    for (int i = 0; i < 4; ++i) int32(0);  // APPDERIVEDSEED TIMEDERIVEDSEED MODE FORMFACTOR
    add({0});             // CRYPTOCHECKSUM
    unsigned char expected[SHA256_DIGEST_LENGTH];
    SHA256(input.data(), input.size(), expected);
    // SQLite's hex() gives upper-case digits, so they are lowered to match the expected text.
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT lower(hex(MAC)) FROM TOKENS"),
              std::vector<std::string>{zel::test::toHex(expected, sizeof expected)});
}

// A row that cannot be given a MAC is not written at all, since a later load could not verify it.
// A null token and a token without attributes give the same result code.
TEST_F(Schema, NoDigestObjectWritesNoRow) {
    TokenStore store(file().string(), nullptr);
    EXPECT_EQ(store.addToken(fullToken("X")), kStoreFailure);
    EXPECT_TRUE(store_test::rawQuery(file(), "SELECT SERIALNUMBER FROM TOKENS").empty());
    EXPECT_EQ(store.addToken(nullptr), kStoreFailure);
    auto noAttributes = fullToken("Y");
    noAttributes->setAttributes(nullptr);
    EXPECT_EQ(store.addToken(noAttributes), kStoreFailure);
}

// Values reach SQLite as bound parameters and not as part of the statement text, so quotes,
// comment marks, wildcards, question marks and line breaks are plain data. The strings go through
// insert, search, update and delete, as values and as keys.
TEST_F(Schema, SqlMetacharactersRoundTripUnchanged) {
    const std::string tricky[] = {
        "'; DROP TABLE TOKENS; --", "\" OR 1=1 --", "50% _under_ \\back\\slash", "a'b\"c`d", "Grüße ☃ トークン",
        "?, ?, ?)", "x\ny\tz"};
    auto store = tokenStore();
    KeyValueStore properties(file().string());
    for (const std::string& s : tricky) {
        ASSERT_EQ(store->addToken(fullToken("serial " + s, "label " + s)), kStoreOk) << s;
        auto pair = std::make_shared<KeyValuePair>("key " + s, "value " + s);
        ASSERT_EQ(properties.insert(pair), kStoreOk) << s;
    }
    // The map is taken once, before the loop deletes rows, so each pass works on the tokens as
    // they were first stored.
    auto loaded = load(*store, kStoreOk);
    ASSERT_EQ(loaded.size(), std::size(tricky));
    for (const std::string& s : tricky) {
        ASSERT_EQ(loaded.count("serial " + s), 1u) << s;
        EXPECT_EQ(text(loaded["serial " + s]->label()), "label " + s);
        KeyValuePairPtr pair;
        ASSERT_EQ(properties.get("key " + s, pair), kStoreOk) << s;
        EXPECT_EQ(pair->textValue(), "value " + s);
        ASSERT_EQ(store->setTokenLabel(loaded["serial " + s], "new " + s), kStoreOk);
        ASSERT_EQ(store->deleteToken("serial " + s), kStoreOk);
    }
    // Each pass deleted one serial, so an empty table shows that every delete matched its row.
    EXPECT_TRUE(load(*store, kStoreOk).empty());
}

TEST_F(Schema, SetLabelRewritesLabelAndMac) {
    auto store = tokenStore();
    auto token = fullToken("L1", "before");
    ASSERT_EQ(store->addToken(token), kStoreOk);
    // The MAC covers the label, so both columns have to change together; with a new label and the
    // old MAC the load below would report a mismatch. The token object passed in takes the new
    // label too.
    ASSERT_EQ(store->setTokenLabel(token, "after"), kStoreOk);
    EXPECT_EQ(text(token->label()), "after");
    auto loaded = load(*store, kStoreOk);
    EXPECT_EQ(text(loaded["L1"]->label()), "after");
    // A token whose row is gone: 0, and the file does not change.
    auto ghost = fullToken("ghost");
    EXPECT_EQ(store->setTokenLabel(ghost, "x"), kStoreOk);
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT SERIALNUMBER FROM TOKENS"), std::vector<std::string>{"L1"});
}

// Deleting is repeatable, because a DELETE that matches no row is a success in SQLite. Adding is
// not: a second row with the same key breaks the primary key and fails; it does not replace the
// first.
TEST_F(Schema, DeletesOfWhatIsNotStoredSucceedAndDuplicatesFail) {
    auto store = tokenStore();
    EXPECT_EQ(store->deleteToken("none"), kStoreOk);
    EXPECT_EQ(store->deleteAllTokens(), kStoreOk);
    ASSERT_EQ(store->addToken(fullToken("D")), kStoreOk);
    EXPECT_EQ(store->addToken(fullToken("D")), kStoreFailure);
    KeyValueStore properties(file().string());
    EXPECT_EQ(properties.remove("none"), kStoreOk);
    auto pair = std::make_shared<KeyValuePair>("k", 1);
    ASSERT_EQ(properties.insert(pair), kStoreOk);
    EXPECT_EQ(properties.insert(pair), kStoreFailure);
}

TEST_F(Schema, PropertyKindsRoundTrip) {
    KeyValueStore properties(file().string());
    // Zero bytes at both ends show that the length is kept, and that nothing stops at a
    // terminator.
    const unsigned char binary[] = {0, 1, 0xfe, 0};
    ASSERT_EQ(properties.insert(std::make_shared<KeyValuePair>("int", 300)), kStoreOk);
    ASSERT_EQ(properties.insert(std::make_shared<KeyValuePair>("neg", -2)), kStoreOk);
    ASSERT_EQ(properties.insert(std::make_shared<KeyValuePair>("text", std::string("hello"))), kStoreOk);
    ASSERT_EQ(properties.insert(std::make_shared<KeyValuePair>("bin", binary, 4)), kStoreOk);
    // Integers are stored as four bytes, low byte first: 300 is 0x012C and gives 2C010000, and -2
    // gives FEFFFFFF. Text is stored without a terminator. Sorting by key gives bin, int, neg,
    // text.
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT hex(PROPVALUE) || ':' || PROPTYPE FROM PROPERTIES ORDER BY PROPKEY"),
              (std::vector<std::string>{"0001FE00:2", "2C010000:0", "FEFFFFFF:0", "68656C6C6F:1"}));
    KeyValuePairPtr pair;
    ASSERT_EQ(properties.get("int", pair), kStoreOk);
    EXPECT_EQ(pair->kind(), kPropertyInteger);
    EXPECT_EQ(pair->intValue(), 300);
    ASSERT_EQ(properties.get("neg", pair), kStoreOk);
    EXPECT_EQ(pair->intValue(), -2);
    ASSERT_EQ(properties.get("text", pair), kStoreOk);
    EXPECT_EQ(pair->textValue(), "hello");
    ASSERT_EQ(properties.get("bin", pair), kStoreOk);
    EXPECT_EQ(text(pair->binaryValue()), std::string("\0\1\xfe\0", 4));
    // An update replaces the kind together with the value: the key held an integer and now holds
    // text.
    ASSERT_EQ(properties.update(std::make_shared<KeyValuePair>("int", std::string("now text"))), kStoreOk);
    ASSERT_EQ(properties.get("int", pair), kStoreOk);
    EXPECT_EQ(pair->textValue(), "now text");
    ASSERT_EQ(properties.remove("int"), kStoreOk);
    EXPECT_EQ(properties.get("int", pair), kStoreNotFound);
}

// A row that exists but cannot be turned into a pair is a failure and not a missing key. The three
// rows have no value, a kind that is not known, and an integer of two bytes where four are needed.
TEST_F(Schema, PropertyRowsThatGiveNoPair) {
    KeyValueStore properties(file().string());
    // The raw inserts below need the table, and opening the store creates it.
    ASSERT_EQ(properties.open(), kStoreOk);
    const char* rows[] = {
        "INSERT INTO PROPERTIES VALUES ('empty', NULL, 2)",
        "INSERT INTO PROPERTIES VALUES ('unknown', x'01', 7)",
        "INSERT INTO PROPERTIES VALUES ('short', x'0102', 0)",
    };
    for (const char* sql : rows) ASSERT_TRUE(store_test::rawExec(file(), sql)) << sql;
    KeyValuePairPtr pair;
    for (const char* key : {"empty", "unknown", "short"}) EXPECT_EQ(properties.get(key, pair), kStoreFailure) << key;
    // Writing is looser than reading: a pair of unknown kind is accepted, and its value goes in as
    // NULL.
    auto odd = std::make_shared<KeyValuePair>("odd", 1);
    odd->setKindForTest(9);
    EXPECT_EQ(properties.insert(odd), kStoreOk);
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT typeof(PROPVALUE) FROM PROPERTIES WHERE PROPKEY = 'odd'"),
              std::vector<std::string>{"null"});
}

// An open store takes its tables as present and does not look again, so the second open succeeds
// without bringing back the dropped table.
TEST_F(Schema, OpeningTwiceChecksTheTablesOnce) {
    auto store = tokenStore();
    ASSERT_EQ(store->open(), kStoreOk);
    ASSERT_TRUE(store_test::rawExec(file(), "DROP TABLE TOKENS"));
    EXPECT_EQ(store->open(), kStoreOk);
    EXPECT_TRUE(store_test::rawQuery(file(), "SELECT name FROM sqlite_master").empty());
}

}  // namespace
