/*
 * Hands the parent to QObject, which deletes its children with itself.
 */
#include "engine/manager/TokenDatabase.h"

namespace ZEL::Tavolix {

TokenDatabase::TokenDatabase(QObject* parent) : QObject(parent) {}

TokenDatabase::~TokenDatabase() = default;

}  // namespace ZEL::Tavolix
