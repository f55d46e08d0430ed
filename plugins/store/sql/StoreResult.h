#pragma once

// Result codes of the store: the SQL layer, the mappers and the two stores answer these,
// and never throw for a database error.

namespace ZEL::Store {

inline constexpr int kStoreOk = 0;
inline constexpr int kStoreFailure = 1;        // a missing object or input, a refused row, SQL that could not run
inline constexpr int kStoreCorrupt = 2;        // the file is corrupt or not a database
inline constexpr int kStoreAccessFailure = 3;  // no permission, busy or locked, read-only, I/O error, cannot open
inline constexpr int kStoreMacMismatch = 4;    // a token row's MAC does not match
inline constexpr int kStoreNotFound = 5;       // no row with the requested key

// SQLite's primary result codes (extended codes are never enabled) mapped onto the above.
[[nodiscard]] int mapSqliteResult(int sqliteCode);

}  // namespace ZEL::Store
