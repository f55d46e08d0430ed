#pragma once

// The owner of one SQLite prepared statement.

#include <ZEL/Scoped.h>
#include <sqlite3.h>

// A prepared statement is finalized exactly once, when its owner goes.
ZEL_DELETER(sqlite3_stmt, sqlite3_finalize);

namespace ZEL::Store {

using PreparedStatement = ZEL::UniquePtr<sqlite3_stmt>;

}  // namespace ZEL::Store
