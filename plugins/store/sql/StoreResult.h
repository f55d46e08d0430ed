#pragma once

// Result codes of the store: the SQL layer, the mappers and the two stores answer these,
// and never throw for a database error.

namespace ZEL::Store {

enum class StoreResult : int {
    kStoreOk = 0,
    kStoreFailure = 1,        // a missing object or input, a refused row, SQL that could not run
    kStoreCorrupt = 2,        // the file is corrupt or not a database
    kStoreAccessFailure = 3,  // no permission, busy or locked, read-only, I/O error, cannot open
    kStoreMacMismatch = 4,    // a token row's MAC does not match
    kStoreNotFound = 5,       // no row with the requested key
};
using enum StoreResult;

// SQLite's primary result codes (extended codes are never enabled) mapped onto the above.
[[nodiscard]] StoreResult mapSqliteResult(int sqliteCode);

}  // namespace ZEL::Store
