#pragma once

// One SQLite connection to the store file that makes sure every table of its mappers exists.
// Closed (no handle), opened (handle, tables not yet checked), ready (tables checked).

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace ZEL::Store {

class AbstractMapper;
using MapperList = std::vector<std::shared_ptr<AbstractMapper>>;

class DatabaseConnection {
public:
    DatabaseConnection(std::shared_ptr<MapperList> mappers, std::string path);
    ~DatabaseConnection();  // closes a remaining handle, ignoring the answer
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Opens the file (created when missing) unless opened, then prepares the tables unless
    // ready. A result code.
    int open();
    // 0 when not opened; a failing sqlite3_close (a statement still alive) leaves the
    // connection as it was and answers the mapped code.
    int close();

    // Several writes that must land together or not at all: BEGIN IMMEDIATE takes the write
    // lock at once (waiting out the busy timeout), COMMIT makes them durable together, and
    // ROLLBACK (also what SQLite does with a transaction cut off by a crash) undoes them.
    int begin();
    int commit();
    int rollback();

    // Rows the last finished INSERT, UPDATE or DELETE changed; 0 when closed.
    int changes() const;

    sqlite3* handle() const { return m_handle; }
    bool isOpened() const { return m_opened; }
    bool isReady() const { return m_opened && m_tablesReady; }
    const std::string& path() const { return m_path; }

    // A locked database is retried this long before SQLITE_BUSY comes back.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    int prepareTables();
    int exec(const char* sql);

    sqlite3* m_handle = nullptr;
    std::shared_ptr<MapperList> m_mappers;
    bool m_tablesReady = false;
    bool m_opened = false;
    std::string m_path;
};

using ConnectionPtr = std::shared_ptr<DatabaseConnection>;

// Runs a function inside one transaction on the connection: committed when it answers 0,
// rolled back otherwise. The connection must be opened. A result code.
template <typename Work>
int inTransaction(DatabaseConnection& connection, Work&& work) {
    if (const int began = connection.begin(); began != 0) return began;
    const int result = work();
    if (result != 0) {
        connection.rollback();
        return result;
    }
    const int committed = connection.commit();
    if (committed != 0) connection.rollback();
    return committed;
}

}  // namespace ZEL::Store
