// Compiled by CTest, not linked: with ZEL_DROP_STATUS set to a case's number, the function of
// that case drops a result of the store's SQL layer, and the build's flags must refuse it.
#include "sql/DatabaseConnection.h"

#ifndef ZEL_DROP_STATUS
#define ZEL_DROP_STATUS 0
#endif

using ZEL::Store::DatabaseConnection;
using ZEL::Store::StoreResult;

StoreResult keepsOrDropsACommit(DatabaseConnection& connection) {
#if ZEL_DROP_STATUS == 1
    connection.commit();
#endif
    return connection.commit();
}

StoreResult keepsOrDropsATransaction(DatabaseConnection& connection) {
#if ZEL_DROP_STATUS == 2
    inTransaction(connection, [] { return ZEL::Store::kStoreOk; });
#endif
    return inTransaction(connection, [] { return ZEL::Store::kStoreOk; });
}
