#include "sql/DatabaseConnection.h"

#include "schema/AbstractMapper.h"
#include "sql/StoreResult.h"

#include <sqlite3.h>

namespace ZEL::Store {

StoreResult mapSqliteResult(int sqliteCode) {
    switch (sqliteCode) {
    case SQLITE_OK:
    case SQLITE_DONE: return kStoreOk;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kStoreCorrupt;
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: return kStoreAccessFailure;
    default: return kStoreFailure;
    }
}

DatabaseConnection::DatabaseConnection(std::shared_ptr<MapperList> mappers, std::string path, FileCreation creation)
    : m_mappers(std::move(mappers)), m_path(std::move(path)), m_creation(creation) {}

DatabaseConnection::~DatabaseConnection() {
    m_statements.clear();
    if (m_handle != nullptr) sqlite3_close(m_handle);
}

StoreResult DatabaseConnection::open() {
    if (!m_opened) {
        sqlite3* handle = nullptr;
        // A symbolic link in the store's place is refused, never followed: it could make the
        // store, or overwrite a file, wherever it points.
        const int create = m_creation == FileCreation::WhenMissing ? SQLITE_OPEN_CREATE : 0;
        const int code =
            sqlite3_open_v2(m_path.c_str(), &handle, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (code != SQLITE_OK) {
            // SQLite hands back a handle even when opening failed; it must still be closed.
            if (handle != nullptr) sqlite3_close(handle);
            return mapSqliteResult(code);
        }
        m_handle = handle;
        m_opened = true;
    }
    return m_tablesReady ? kStoreOk : prepareTables();
}

StoreResult DatabaseConnection::prepareTables() {
    if (!m_opened || m_handle == nullptr || !m_mappers) return kStoreFailure;
    sqlite3_busy_timeout(m_handle, kBusyTimeoutMs);
    // Deleted rows are overwritten on disk, so removed seeds and keys do not stay readable
    // in free pages, whatever the system library's build default.
    if (const StoreResult code = exec("PRAGMA secure_delete = ON"); code != kStoreOk) return code;
    for (const auto& mapper : *m_mappers) {
        if (!mapper) return kStoreFailure;
        const StatementPtr exists = mapper->createTableExistsStatement();
        if (!exists) return kStoreFailure;
        if (const StoreResult code = exists->execute(this); code != kStoreOk) return code;
        const bool found = exists->result() && exists->result()->first() != nullptr;
        if (found) continue;
        const StatementPtr create = mapper->createCreateTableStatement();
        if (!create) return kStoreFailure;
        if (const StoreResult code = create->execute(this); code != kStoreOk) return code;
    }
    m_tablesReady = true;
    return kStoreOk;
}

StoreResult DatabaseConnection::close() {
    if (!m_opened) return kStoreOk;
    if (m_handle != nullptr) {
        // The kept statements go first: SQLite refuses to close a connection that has any.
        // A close refused for a statement of someone else's finds them prepared again later.
        m_statements.clear();
        const int code = sqlite3_close(m_handle);
        if (code != SQLITE_OK) return mapSqliteResult(code);
    }
    m_handle = nullptr;
    m_opened = false;
    m_tablesReady = false;
    return kStoreOk;
}

StoreResult DatabaseConnection::exec(const char* sql) {
    int code = SQLITE_OK;
    sqlite3_stmt* kept = statement(sql, code);
    if (kept == nullptr) return code != SQLITE_OK ? mapSqliteResult(code) : kStoreFailure;
    // The row a PRAGMA answers is not read; reset repeats the step's answer, already taken.
    int step = sqlite3_step(kept);
    while (step == SQLITE_ROW) step = sqlite3_step(kept);
    static_cast<void>(sqlite3_reset(kept));
    return mapSqliteResult(step);
}

sqlite3_stmt* DatabaseConnection::statement(const std::string& text, int& code) {
    code = SQLITE_OK;
    if (m_handle == nullptr) return nullptr;
    return m_statements.statement(m_handle, text, code);
}

int DatabaseConnection::changes() const { return m_handle != nullptr ? sqlite3_changes(m_handle) : 0; }

StoreResult DatabaseConnection::begin(TransactionKind kind) {
    return exec(kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}
StoreResult DatabaseConnection::commit() { return exec("COMMIT"); }
StoreResult DatabaseConnection::rollback() { return exec("ROLLBACK"); }

}  // namespace ZEL::Store
