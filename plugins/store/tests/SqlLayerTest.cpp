// The SQL layer: statement texts, values bound and read back by declared type, result code
// mapping, and the connection's open and close states.

#include "StoreTestSupport.h"

#include "schema/AbstractMapper.h"
#include "sql/DatabaseConnection.h"
#include "sql/StoreResult.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ZEL::Store;
using store_test::bytes;
using store_test::text;

// A table with one column of each type, the first its key.
class SampleMapper final : public AbstractMapper {
public:
    std::string tableName() const override { return "SAMPLE"; }
    std::string keyColumn() const override { return "ID"; }
    ColumnListPtr columns() override { return m_columns; }
    // The order here is the order of the values in a row, so index 1 is N and index 4 is B in the
    // tests below. The list is built once and shared by all callers.
    ColumnListPtr m_columns = std::make_shared<ColumnList>(ColumnList{
        {"ID", SQL_TEXT}, {"N", SQL_INTEGER}, {"R", SQL_REAL}, {"T", SQL_TEXT}, {"B", SQL_BLOB}, {"Z", SQL_NULL}});
};

// One mapper serves both sides: the connection creates the table it describes, and the tests build
// their statements from it. What reaches the file is checked with raw SQL outside the connection
// under test.
class SqlLayer : public store_test::StoreTest {
protected:
    std::shared_ptr<SampleMapper> mapper = std::make_shared<SampleMapper>();
    std::filesystem::path file() const { return dir / "sample.db"; }
    // Only builds the object; the file is touched when the test calls open(), so tests can prepare
    // the path first.
    std::unique_ptr<DatabaseConnection> connect(const std::filesystem::path& p) {
        return std::make_unique<DatabaseConnection>(std::make_shared<MapperList>(MapperList{mapper}), p.string());
    }
    // The last value is a default one for column Z, because the INSERT goes by position and needs
    // a value for each of the six columns.
    RowPtr sampleRow(const std::string& id, DataValue n, DataValue r, DataValue t, DataValue b) {
        return std::make_shared<Row>(Row{DataValue::text(id), n, r, t, b, DataValue()});
    }
};

// No connection is needed, as the text is built from names and counts alone. Values appear only as
// question marks; table and column names are joined in as they are. An empty text stands for a
// statement that lacks its input. An empty key column drops the WHERE, so such a delete covers the
// whole table even though a key value was given.
TEST_F(SqlLayer, StatementTexts) {
    // The row gives the number of question marks: three values, three marks.
    auto values = std::make_shared<Row>(Row{DataValue(1), DataValue(2), DataValue(3)});
    auto assignments = std::make_shared<ColumnValueList>(ColumnValueList{{"A", DataValue(1)}, {"B", DataValue(2)}});
    // The first column becomes the primary key, whatever its name or type.
    auto cols = std::make_shared<ColumnList>(ColumnList{{"K", SQL_TEXT}, {"V", SQL_BLOB}, {"N", SQL_INTEGER}});
    const struct {
        StatementPtr statement;
        const char* text;
    } cases[] = {
        {std::make_shared<CreateStatement>("T", values), "INSERT INTO T VALUES (?, ?, ?)"},
        {std::make_shared<CreateTableStatement>("T", cols), "CREATE TABLE T (K TEXT PRIMARY KEY, V BLOB, N INTEGER)"},
        {std::make_shared<CreateTableStatement>("T", nullptr), ""},
        {std::make_shared<DeleteStatement>("T"), "DELETE FROM T"},
        {std::make_shared<DeleteStatement>("T", "K", DataValue::text("x")), "DELETE FROM T WHERE K = ?"},
        {std::make_shared<DeleteStatement>("T", "", DataValue::text("x")), "DELETE FROM T"},
        {std::make_shared<SearchStatement>("T", cols), "SELECT * FROM T"},
        {std::make_shared<SearchStatement>("T", "K", DataValue::text("x"), cols), "SELECT * FROM T WHERE K = ?"},
        {std::make_shared<TableExistsStatement>("T"), "SELECT * FROM sqlite_master WHERE type = ? AND name = ?"},
        {std::make_shared<UpdateStatement>("T", "K", DataValue::text("x"), assignments),
         "UPDATE T SET A = ?, B = ? WHERE K = ?"},
        {std::make_shared<UpdateStatement>("T", "K", DataValue::text("x"), std::make_shared<ColumnValueList>()), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.statement->sqlText(), c.text);
}

// SQLite's codes fall into four results: done, damaged file, file that cannot be used now because
// of locks, rights or I/O, and everything else. SQLITE_ROW counts as a failure here, so code that
// expects rows has to deal with it before mapping. A full disk is a plain failure and not an
// access failure.
TEST_F(SqlLayer, ResultCodeMapping) {
    const std::pair<int, StoreResult> cases[] = {
        {SQLITE_OK, kStoreOk},           {SQLITE_DONE, kStoreOk},           {SQLITE_CORRUPT, kStoreCorrupt},
        {SQLITE_NOTADB, kStoreCorrupt},  {SQLITE_PERM, kStoreAccessFailure}, {SQLITE_BUSY, kStoreAccessFailure},
        {SQLITE_LOCKED, kStoreAccessFailure}, {SQLITE_READONLY, kStoreAccessFailure},
        {SQLITE_IOERR, kStoreAccessFailure},  {SQLITE_CANTOPEN, kStoreAccessFailure},
        {SQLITE_ROW, kStoreFailure},     {SQLITE_ERROR, kStoreFailure},     {SQLITE_CONSTRAINT, kStoreFailure},
        {SQLITE_FULL, kStoreFailure},    {SQLITE_MISUSE, kStoreFailure},
    };
    for (const auto& [sqlite, mapped] : cases) EXPECT_EQ(mapSqliteResult(sqlite), mapped) << sqlite;
}

TEST_F(SqlLayer, NewFileCreatesEveryMappedTableAndSecondOpenTouchesNothing) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    EXPECT_TRUE(connection->isReady());
    // The whole CREATE TABLE text is compared, including the column whose declared type is the
    // word NULL.
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT sql FROM sqlite_master WHERE type = 'table'"),
              std::vector<std::string>{"CREATE TABLE SAMPLE (ID TEXT PRIMARY KEY, N INTEGER, R REAL, T TEXT, B BLOB, "
                                       "Z NULL)"});
    // The table is dropped behind the connection's back: a ready connection does not look again.
    ASSERT_TRUE(store_test::rawExec(file(), "DROP TABLE SAMPLE"));
    EXPECT_EQ(connection->open(), kStoreOk);
    EXPECT_TRUE(store_test::rawQuery(file(), "SELECT name FROM sqlite_master").empty());
}

// What each value becomes in the file and how it reads back, by the column's declared type.
TEST_F(SqlLayer, ValuesReadBackByDeclaredType) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    // Zero bytes at the start and inside show that blobs go by length.
    const unsigned char blobBytes[] = {0, 1, 2, 0, 0xff};
    // Each case gives four values, what they read back as, and their storage types in the file.
    // NULL reads back as 0, 0.0 or empty, so after reading it cannot be told from a real zero.
    // Empty text and an empty blob are stored as NULL, while 0 and 0.0 stay numbers. A blob of one
    // zero byte is not empty: its length counts, not its content.
    const struct {
        const char* id;
        DataValue n, r, t, b;
        std::int32_t n2;
        double r2;
        std::string t2;
        std::string b2;
        const char* stored;  // typeof() of N, R, T, B in the file
    } cases[] = {
        {"values", DataValue(-5), DataValue(2.5), DataValue(bytes("text")), DataValue(blobBytes, 5), -5, 2.5, "text",
         std::string(reinterpret_cast<const char*>(blobBytes), 5), "integer,real,text,blob"},
        {"nulls", DataValue(), DataValue(), DataValue(), DataValue(), 0, 0.0, "", "", "null,null,null,null"},
        {"empties", DataValue(0), DataValue(0.0), DataValue(bytes("")), DataValue(nullptr, 0), 0, 0.0, "", "",
         "integer,real,null,null"},
        {"extremes", DataValue(INT32_MIN), DataValue(-1e300), DataValue(bytes("x")), DataValue(blobBytes, 1), INT32_MIN,
         -1e300, "x", std::string(1, '\0'), "integer,real,text,blob"},
    };
    for (const auto& c : cases) {
        auto insert = mapper->createCreateStatement(sampleRow(c.id, c.n, c.r, c.t, c.b));
        ASSERT_EQ(insert->execute(connection.get()), kStoreOk) << c.id;
        // The raw query shows the difference between NULL and zero that the read path hides. The
        // id can be joined into the text because the ids above hold no quotes.
        EXPECT_EQ(store_test::rawQuery(file(), std::string("SELECT typeof(N) || ',' || typeof(R) || ',' || typeof(T) "
                                                           "|| ',' || typeof(B) FROM SAMPLE WHERE ID = '") +
                                                   c.id + "'"),
                  std::vector<std::string>{c.stored})
            << c.id;
        auto search = mapper->createSearchStatement("ID", DataValue::text(c.id));
        ASSERT_EQ(search->execute(connection.get()), kStoreOk);
        // The row is a plain pointer obtained from the statement's result, so the statement is
        // kept in a variable while the row is used.
        Row* row = search->result()->first();
        ASSERT_NE(row, nullptr) << c.id;
        // The type comes from the column's declaration, so it is an integer even for the case
        // stored as NULL.
        EXPECT_EQ((*row)[1].type(), SQL_INTEGER);
        EXPECT_EQ((*row)[1].integer(), c.n2) << c.id;
        // An exact comparison is right here: SQLite keeps a REAL as an eight-byte float, so no
        // digits are lost.
        EXPECT_EQ((*row)[2].real(), c.r2) << c.id;
        EXPECT_EQ((*row)[3].type(), SQL_TEXT);
        EXPECT_EQ(text((*row)[3].text()), c.t2) << c.id;
        EXPECT_EQ((*row)[4].type(), SQL_BLOB);
        EXPECT_EQ(text((*row)[4].blob()), c.b2) << c.id;
        EXPECT_EQ((*row)[5].type(), SQL_NULL);
        // The search was by primary key, so there is no second row.
        EXPECT_EQ(search->result()->next(), nullptr);
    }
}

// Text is read up to its first zero byte, so text holding one is refused before anything is
// written: what is stored always reads back as it was written.
TEST_F(SqlLayer, TextWithAZeroByteIsRefusedAndNothingIsWritten) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    // The length is given because the literal would otherwise end after "ab".
    const std::string withZero("ab\0cd", 5);
    auto insert = mapper->createCreateStatement(
        sampleRow("z", DataValue(1), DataValue(1.0), DataValue(bytes(withZero)), DataValue(nullptr, 0)));
    EXPECT_EQ(insert->execute(connection.get()), kStoreFailure);
    // A count of 0 shows that the whole row was refused, not just the text column.
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT count(*) FROM SAMPLE"), std::vector<std::string>{"0"});
    // The same bytes in a BLOB are stored whole.
    auto blob = mapper->createCreateStatement(sampleRow("b", DataValue(1), DataValue(1.0), DataValue(bytes("t")),
                                                        DataValue(reinterpret_cast<const unsigned char*>(withZero.data()), 5)));
    EXPECT_EQ(blob->execute(connection.get()), kStoreOk);
    // Text with a zero byte written by another program still reads up to that byte.
    ASSERT_TRUE(store_test::rawExec(file(), "INSERT INTO SAMPLE VALUES ('x', 1, 1.0, CAST(X'6162006364' AS TEXT), NULL, NULL)"));
    auto search = mapper->createSearchStatement("ID", DataValue::text("x"));
    ASSERT_EQ(search->execute(connection.get()), kStoreOk);
    // Five bytes are stored and two come back. This loss on reading is the reason for refusing
    // such text on writing.
    EXPECT_EQ(text((*search->result()->first())[3].text()), "ab");
}

// Finding nothing is a success with an empty result. A caller tells it from a failure by the
// result code, and from a match by the null first row.
TEST_F(SqlLayer, EmptyTableGivesAnEmptyRowSet) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    auto search = mapper->createSearchStatement();
    ASSERT_EQ(search->execute(connection.get()), kStoreOk);
    // Stops the test here if there is no result, since the next lines use it.
    ASSERT_TRUE(search->result());
    EXPECT_EQ(search->result()->first(), nullptr);
    EXPECT_TRUE(search->result()->isDone());
}

TEST_F(SqlLayer, DeleteWithoutKeyColumnRemovesEveryRow) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_EQ(mapper->createCreateStatement(sampleRow(id, DataValue(1), DataValue(), DataValue(), DataValue()))
                      ->execute(connection.get()),
                  kStoreOk);
    }
    // With a key only the matching row goes; the same call without a key, below, empties the
    // table.
    EXPECT_EQ(mapper->createDeleteStatement(std::string("b"))->execute(connection.get()), kStoreOk);
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE ORDER BY ID"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(mapper->createDeleteStatement()->execute(connection.get()), kStoreOk);
    EXPECT_TRUE(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE").empty());
}

TEST_F(SqlLayer, MissingInputsFailWithoutTouchingSqlite) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    // Each of the first three statements lacks the part its SQL is built from: the values, the
    // columns or the assignments. They fail on that before the connection is used.
    EXPECT_EQ(std::make_shared<CreateStatement>("SAMPLE", nullptr)->execute(connection.get()), kStoreFailure);
    EXPECT_EQ(std::make_shared<CreateTableStatement>("X", nullptr)->execute(connection.get()), kStoreFailure);
    EXPECT_EQ(mapper->createUpdateStatement(DataValue::text("a"), std::make_shared<ColumnValueList>())
                  ->execute(connection.get()),
              kStoreFailure);
    EXPECT_EQ(mapper->createSearchStatement()->execute(nullptr), kStoreFailure);
    // Built on the same file but never opened. A statement does not open its connection itself, so
    // open() has to come first.
    DatabaseConnection closed(std::make_shared<MapperList>(MapperList{mapper}), file().string());
    EXPECT_EQ(mapper->createSearchStatement()->execute(&closed), kStoreFailure);
    // A value of no known type is refused before SQLite sees it.
    auto odd = std::make_shared<Row>(Row{DataValue::text("q"), DataValue::ofUnknownType(9), DataValue(), DataValue(),
                                         DataValue(), DataValue()});
    // One value of unknown type is enough to refuse the row; the count below shows that nothing of
    // it was written.
    EXPECT_EQ(mapper->createCreateStatement(odd)->execute(connection.get()), kStoreFailure);
    EXPECT_TRUE(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE").empty());
}

// SQLite reports the broken primary key as SQLITE_CONSTRAINT, which maps to a plain failure. The
// same row object can be used for both statements.
TEST_F(SqlLayer, DuplicateKeyFails) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    auto row = sampleRow("k", DataValue(1), DataValue(), DataValue(), DataValue());
    EXPECT_EQ(mapper->createCreateStatement(row)->execute(connection.get()), kStoreOk);
    EXPECT_EQ(mapper->createCreateStatement(row)->execute(connection.get()), kStoreFailure);
}

// A row has to have as many values as there are columns, each of its column's type. Refused here
// are no row at all, one value for two columns, and a real number in the integer column.
TEST_F(SqlLayer, RowSetRefusesRowsThatDoNotFitItsColumns) {
    auto cols = std::make_shared<ColumnList>(ColumnList{{"A", SQL_TEXT}, {"B", SQL_INTEGER}});
    RowSet set(cols);
    EXPECT_FALSE(set.addRow(nullptr));
    EXPECT_FALSE(set.addRow(std::make_shared<Row>(Row{DataValue::text("a")})));
    EXPECT_FALSE(set.addRow(std::make_shared<Row>(Row{DataValue::text("a"), DataValue(1.0)})));
    EXPECT_TRUE(set.addRow(std::make_shared<Row>(Row{DataValue::text("a"), DataValue(1)})));
    RowSet noColumns(nullptr);
    // Without a column list nothing can be checked, so even an empty row is refused.
    EXPECT_FALSE(noColumns.addRow(std::make_shared<Row>()));
    // The refused rows left nothing behind in the set.
    EXPECT_EQ(set.size(), 1u);
}

// A value answers for each type, but only the member its type selects has content; the others give
// zero or empty. Assigning text over the integer 7 therefore leaves 0 and not 7.
TEST_F(SqlLayer, CopiesCarryOnlyTheSelectedMember) {
    const DataValue text = DataValue::text("t");
    const DataValue copy(text);
    EXPECT_EQ(copy.type(), SQL_TEXT);
    // The helper needs its full name here because the local value named text hides it.
    EXPECT_EQ(store_test::text(copy.text()), "t");
    EXPECT_EQ(copy.blob().length(), 0u);
    DataValue assigned(7);
    assigned = text;
    EXPECT_EQ(assigned.integer(), 0);
    EXPECT_EQ(store_test::text(assigned.text()), "t");
    // A null pointer counts as empty, whatever length comes with it.
    EXPECT_EQ(DataValue(nullptr, 5).blob().length(), 0u);
}

TEST_F(SqlLayer, FileThatIsNotADatabaseGivesCorrupt) {
    // Long enough for a full database header, but without the signature that SQLite looks for at
    // its start.
    std::ofstream(file()) << std::string(4096, 'x');
    auto connection = connect(file());
    EXPECT_EQ(connection->open(), kStoreCorrupt);
    // SQLite opens a file without reading it, so the damage shows only when the first statement
    // needs its content. The connection is then open but not ready, and isReady() is the one to
    // ask before using the tables.
    EXPECT_TRUE(connection->isOpened());
    EXPECT_FALSE(connection->isReady());
}

TEST_F(SqlLayer, NewFileInAnUnwritableFolderGivesAccessFailure) {
    if (::geteuid() == 0) {
        // root writes anywhere; a folder that is a file stands in for one it may not write.
        std::ofstream(dir / "locked") << "";
        // A path below a plain file cannot be created by any user, root included.
        EXPECT_EQ(connect(dir / "locked" / "store.db")->open(), kStoreAccessFailure);
        return;
    }
    // Mode 0500 lets the owner list and enter the folder but not create a file in it.
    std::filesystem::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    // An expectation and not an assertion, so that a failure here does not skip giving the folder
    // its rights back below.
    EXPECT_EQ(connect(dir / "locked" / "store.db")->open(), kStoreAccessFailure);
    ::chmod((dir / "locked").c_str(), 0700);
}

TEST_F(SqlLayer, CloseWhileAStatementLivesKeepsTheConnectionOpen) {
    auto connection = connect(file());
    // Closing is allowed at any time; with nothing open it simply succeeds.
    EXPECT_EQ(connection->close(), kStoreOk);  // never opened
    ASSERT_EQ(connection->open(), kStoreOk);
    sqlite3_stmt* st = nullptr;
    // Prepared directly on the handle, so the connection does not know of this statement and
    // cannot finalize it. SQLite then answers the close with SQLITE_BUSY, which maps to an access
    // failure.
    ASSERT_EQ(sqlite3_prepare_v2(connection->handle(), "SELECT 1", -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(connection->close(), kStoreAccessFailure);
    // A refused close changes nothing: the connection can still be used, and closed later.
    EXPECT_TRUE(connection->isReady());
    sqlite3_finalize(st);
    EXPECT_EQ(connection->close(), kStoreOk);
    EXPECT_FALSE(connection->isOpened());
    EXPECT_EQ(connection->handle(), nullptr);
}

// A text run again is not prepared again: the connection keeps one statement per text. Between
// runs a kept statement holds no read open (another connection commits a write at once, without
// waiting) and no value of the last run stays bound; the connection still closes.
TEST_F(SqlLayer, StatementsAreKeptOncePerTextIdleAndUnbound) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    // Two rounds with different ids run the same two texts, so anything kept per run and not per
    // text would show up twice in the list below.
    for (const char* id : {"a", "b"}) {
        const RowPtr row = sampleRow(id, DataValue(1), DataValue(), DataValue::text("secret"), DataValue());
        ASSERT_EQ(mapper->createCreateStatement(row)->execute(connection.get()), kStoreOk);
        const StatementPtr search = mapper->createSearchStatement("ID", DataValue::text(id));
        ASSERT_EQ(search->execute(connection.get()), kStoreOk);
        ASSERT_EQ(search->result()->size(), 1U);
    }
    std::vector<std::string> kept;
    // Walks every statement that is alive on the handle; a null start gives the first one.
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection->handle(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(connection->handle(), s)) {
        // A SELECT that was not reset would keep its read lock and hold off writers.
        EXPECT_EQ(sqlite3_stmt_busy(s), 0) << sqlite3_sql(s);
        // A parameter with no value is written as NULL, so an id or the word "secret" left over
        // from the last run would be visible in the text. SQLite allocates this string, and it
        // must be given back with sqlite3_free.
        char* expanded = sqlite3_expanded_sql(s);  // the bound values written into the text
        kept.emplace_back(expanded != nullptr ? expanded : "");
        sqlite3_free(expanded);
    }
    // Sorted so that the comparison does not depend on the order in which SQLite lists its
    // statements.
    std::sort(kept.begin(), kept.end());
    // One entry for each text: the insert, the setting made on the connection, the search, and the
    // check for the table. The CREATE TABLE that ran at opening is not among them.
    EXPECT_EQ(kept, (std::vector<std::string>{"INSERT INTO SAMPLE VALUES (NULL, NULL, NULL, NULL, NULL, NULL)",
                                              "PRAGMA secure_delete = ON", "SELECT * FROM SAMPLE WHERE ID = NULL",
                                              "SELECT * FROM sqlite_master WHERE type = NULL AND name = NULL"}));
    EXPECT_TRUE(store_test::rawExec(file(), "INSERT INTO SAMPLE (ID) VALUES ('c')"));
    // Kept statements would block the close just as the foreign one in the earlier test does, so
    // success shows that the connection finalizes its own first.
    EXPECT_EQ(connection->close(), kStoreOk);
    EXPECT_EQ(connection->handle(), nullptr);
}

// Reads in one read transaction see one state of the file, and the transaction ends with them:
// a writer waits while it is open, and commits at once after it.
TEST_F(SqlLayer, ReadTransactionHoldsOffWritersUntilItEnds) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    ASSERT_EQ(mapper->createCreateStatement(sampleRow("a", DataValue(1), DataValue(), DataValue(), DataValue()))
                  ->execute(connection.get()),
              kStoreOk);
    std::string refused;
    EXPECT_EQ(inTransaction(
                  *connection,
                  [&] {
                      // The search comes before the other write so that the read lock is held when
                      // the writer tries.
                      const StatementPtr search = mapper->createSearchStatement();
                      if (search->execute(connection.get()) != kStoreOk) return kStoreFailure;
                      // The writer is another connection and cannot commit while this one reads.
                      // That is how SQLite locks with a rollback journal; in WAL mode a reader
                      // would not hold it off.
                      EXPECT_FALSE(store_test::rawExec(file(), "INSERT INTO SAMPLE (ID) VALUES ('b')", &refused));
                      // The same statement runs a second time within the transaction, and its
                      // result becomes the result of the whole.
                      return search->execute(connection.get());
                  },
                  TransactionKind::Read),
              kStoreOk);
    EXPECT_EQ(refused, "database is locked");
    // The same key goes in now, which also shows that the refused insert left no row, since a
    // second 'b' would break the primary key.
    EXPECT_TRUE(store_test::rawExec(file(), "INSERT INTO SAMPLE (ID) VALUES ('b')"));
}

TEST_F(SqlLayer, FailedTableCheckIsRetriedAtTheNextOpen) {
    std::ofstream(file()) << std::string(4096, 'x');
    auto connection = connect(file());
    EXPECT_EQ(connection->open(), kStoreCorrupt);
    // The file is cut to nothing while the connection still exists, so the next open goes through
    // an object that has already failed once.
    std::filesystem::resize_file(file(), 0);  // an empty file is a new database
    // Only a table check that succeeded is remembered. After a failure the connection stays not
    // ready, and this call runs the check again and creates the table.
    EXPECT_EQ(connection->open(), kStoreOk);
    EXPECT_TRUE(connection->isReady());
}

// The result of the work decides the end: kStoreOk commits, and a failure rolls back and is handed
// on to the caller. The first transaction inserts 'a' twice, so its second insert fails and takes
// the first one with it.
TEST_F(SqlLayer, TransactionLandsWholeOrNotAtAll) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    auto row = [&](const char* id) { return sampleRow(id, DataValue(1), DataValue(), DataValue(), DataValue()); };
    EXPECT_EQ(inTransaction(*connection,
                            [&] {
                                // An expectation is used because an assertion returns without a
                                // value, which a function that returns a result cannot do.
                                EXPECT_EQ(mapper->createCreateStatement(row("a"))->execute(connection.get()), kStoreOk);
                                return mapper->createCreateStatement(row("a"))->execute(connection.get());
                            }),
              kStoreFailure);
    EXPECT_TRUE(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE").empty());
    EXPECT_EQ(inTransaction(*connection,
                            [&] {
                                // 'a' can be inserted again only because the first transaction was
                                // undone.
                                EXPECT_EQ(mapper->createCreateStatement(row("a"))->execute(connection.get()), kStoreOk);
                                return mapper->createCreateStatement(row("b"))->execute(connection.get());
                            }),
              kStoreOk);
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE ORDER BY ID"), (std::vector<std::string>{"a", "b"}));
}

// A throw from inside the work leaves the store as it was and the transaction closed: the
// next transaction on the same connection begins and lands.
TEST_F(SqlLayer, TransactionWhoseWorkThrowsIsRolledBackAndClosed) {
    auto connection = connect(file());
    ASSERT_EQ(connection->open(), kStoreOk);
    auto row = [&](const char* id) { return sampleRow(id, DataValue(1), DataValue(), DataValue(), DataValue()); };
    // A row committed beforehand, to show that the rollback below reaches no further than its own
    // transaction.
    ASSERT_EQ(inTransaction(*connection, [&] { return mapper->createCreateStatement(row("a"))->execute(connection.get()); }),
              kStoreOk);
    // The result is dropped on purpose, as the exception is what counts. The work names its return
    // type because it has no return statement to take it from.
    EXPECT_THROW(static_cast<void>(inTransaction(*connection,
                                                 [&]() -> StoreResult {
                                                     EXPECT_EQ(mapper->createCreateStatement(row("b"))->execute(connection.get()), kStoreOk);
                                                     // Thrown after a successful insert, so there is
                                                     // something to undo. The exception reaches the
                                                     // caller unchanged in type.
                                                     throw std::runtime_error("work failed half-way");
                                                 })),
                 std::runtime_error);
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE ORDER BY ID"), (std::vector<std::string>{"a"}));
    // SQLite does not nest transactions, so this one could not begin if the last had been left
    // open.
    EXPECT_EQ(inTransaction(*connection, [&] { return mapper->createCreateStatement(row("c"))->execute(connection.get()); }),
              kStoreOk);
    EXPECT_EQ(store_test::rawQuery(file(), "SELECT ID FROM SAMPLE ORDER BY ID"), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
