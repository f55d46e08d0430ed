#pragma once

// The prepared statements of one connection, kept by their SQL text: each text is parsed and
// planned once, when first run, and its statement lives until the connection closes. The
// store runs a handful of fixed texts (values always travel as bound parameters), and
// parsing one costs more than running it.

#include <ZEL/Scoped.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace ZEL::Store {

class StatementCache {
public:
    StatementCache();
    ~StatementCache();  // finalizes every kept statement
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of `text` on `handle`, prepared when the cache holds none yet; null when
    // it cannot be prepared (SQLite's code in `code`) or the text holds no statement. The
    // caller resets it and drops its bindings when done with it.
    [[nodiscard]] sqlite3_stmt* statement(sqlite3* handle, const std::string& text, int& code);
    // Finalizes every kept statement: a connection closes only without them.
    void clear();
    std::size_t size() const { return m_statements.size(); }

private:
    std::map<std::string, ZEL::UniquePtr<sqlite3_stmt>, std::less<>> m_statements;
};

}  // namespace ZEL::Store
