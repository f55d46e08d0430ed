#pragma once

// One SQLite connection to the store file that makes sure every table of its mappers exists.
// Closed (no handle), opened (handle, tables not yet checked), ready (tables checked).

#include "sql/StatementCache.h"
#include "sql/StoreResult.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace ZEL::Store {

class AbstractMapper;
using MapperList = std::vector<std::shared_ptr<AbstractMapper>>;

enum class TransactionKind { Write, Read };

// Whether opening may make a missing file. Only the maker of a new store makes one, under its
// private name; a connection to a store's own path opens the file that is there, so that none
// leaves an empty file at the store's name after another process set the store aside.
enum class FileCreation { WhenMissing, Never };

class DatabaseConnection {
public:
    DatabaseConnection(std::shared_ptr<MapperList> mappers, std::string path,
                       FileCreation creation = FileCreation::WhenMissing);
    ~DatabaseConnection();  // closes a remaining handle, ignoring the answer
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Opens the file (created when missing, if the connection may) unless opened, then prepares
    // the tables unless ready. A result code; a missing file that may not be made is
    // kStoreAccessFailure.
    [[nodiscard]] StoreResult open();
    // 0 when not opened; a failing sqlite3_close (a statement still alive) leaves the
    // connection as it was and answers the mapped code.
    [[nodiscard]] StoreResult close();

    // Several writes that must land together or not at all: BEGIN IMMEDIATE takes the write
    // lock at once (waiting out the busy timeout), COMMIT makes them durable together, and
    // ROLLBACK (also what SQLite does with a transaction cut off by a crash) undoes them.
    // Several reads that must see one state of the file: BEGIN DEFERRED takes the shared lock
    // at the first read and keeps it to COMMIT (or ROLLBACK), so no writer lands between them
    // and the file is locked and checked for changes once for all of them.
    [[nodiscard]] StoreResult begin(TransactionKind kind = TransactionKind::Write);
    [[nodiscard]] StoreResult commit();
    [[nodiscard]] StoreResult rollback();

    // The connection's prepared statement of an SQL text, kept until the connection closes;
    // null when it cannot be prepared (SQLite's code in `code`) or the connection is closed.
    // The caller resets it and drops its bindings when done (each run of sql/Statements.h
    // does), so that no read stays open and no value stays bound.
    [[nodiscard]] sqlite3_stmt* statement(const std::string& text, int& code);

    // Rows the last finished INSERT, UPDATE or DELETE changed; 0 when closed.
    int changes() const;

    sqlite3* handle() const { return m_handle; }
    bool isOpened() const { return m_opened; }
    bool isReady() const { return m_opened && m_tablesReady; }
    const std::string& path() const { return m_path; }

    // A locked database is retried this long before SQLITE_BUSY comes back.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    [[nodiscard]] StoreResult prepareTables();
    [[nodiscard]] StoreResult exec(const char* sql);

    sqlite3* m_handle = nullptr;
    StatementCache m_statements;  // finalized before the handle closes
    std::shared_ptr<MapperList> m_mappers;
    bool m_tablesReady = false;
    bool m_opened = false;
    std::string m_path;
    FileCreation m_creation;
};

using ConnectionPtr = std::shared_ptr<DatabaseConnection>;

// One transaction on an opened connection, held by scope: begun when made, committed only
// by commit(), and rolled back on every other way out (an early return, a failed step, a
// throw from inside the work), so the connection never stays inside a transaction.
class TransactionGuard {
public:
    explicit TransactionGuard(DatabaseConnection& connection, TransactionKind kind = TransactionKind::Write)
        : m_connection(connection), m_began(connection.begin(kind)), m_open(m_began == kStoreOk) {}
    // A rollback that fails here leaves nothing to undo: SQLite drops an open transaction
    // with the connection at the latest.
    ~TransactionGuard() {
        if (m_open) static_cast<void>(m_connection.rollback());
    }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // What BEGIN answered; nothing else may run unless it is kStoreOk.
    [[nodiscard]] StoreResult began() const { return m_began; }
    // COMMIT; on failure the transaction stays open and the guard rolls it back.
    [[nodiscard]] StoreResult commit() {
        const StoreResult committed = m_connection.commit();
        if (committed == kStoreOk) m_open = false;
        return committed;
    }

private:
    DatabaseConnection& m_connection;
    const StoreResult m_began;
    bool m_open;
};

// Runs a function inside one transaction of the kind on the connection: committed when it
// answers kStoreOk, rolled back otherwise, and also when it throws (the exception goes on to the caller). The
// connection must be opened. A result code.
template <typename Work>
[[nodiscard]] StoreResult inTransaction(DatabaseConnection& connection, Work&& work,
                                        TransactionKind kind = TransactionKind::Write) {
    TransactionGuard transaction(connection, kind);
    if (const StoreResult began = transaction.began(); began != kStoreOk) return began;
    if (const StoreResult result = work(); result != kStoreOk) return result;
    return transaction.commit();
}

}  // namespace ZEL::Store
