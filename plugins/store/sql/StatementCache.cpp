/*
 * Looks a statement up by its exact SQL text and prepares it on a miss; failed texts are not kept,
 * so the next call tries them again.
 */
#include "sql/StatementCache.h"

#include "sql/PreparedStatement.h"

namespace ZEL::Store {

StatementCache::StatementCache() = default;

StatementCache::~StatementCache() = default;

void StatementCache::clear() { m_statements.clear(); }

sqlite3_stmt* StatementCache::statement(sqlite3* handle, const std::string& text, int& code) {
    code = SQLITE_OK;
    if (const auto kept = m_statements.find(text); kept != m_statements.end()) return kept->second.get();
    sqlite3_stmt* raw = nullptr;
    // Kept for the connection's life: SQLite places it where long-lived statements go.
    code = sqlite3_prepare_v3(handle, text.c_str(), static_cast<int>(text.size() + 1), SQLITE_PREPARE_PERSISTENT, &raw,
                              nullptr);
    PreparedStatement prepared(raw);
    if (code != SQLITE_OK || !prepared) return nullptr;
    // The map keeps ownership and the caller only borrows the pointer, which later insertions
    // leave valid until clear() or destruction.
    return m_statements.emplace(text, std::move(prepared)).first->second.get();
}

}  // namespace ZEL::Store
