#pragma once

// The engine's token-manager and token-database base classes, under the names the store
// uses for them.

#include "engine/manager/TokenDatabase.h"
#include "engine/manager/TokenManager.h"

namespace ZEL::Store {
using TokenManagerBase = ZEL::Tavolix::TokenManager;
using TokenDatabaseBase = ZEL::Tavolix::TokenDatabase;
}  // namespace ZEL::Store
