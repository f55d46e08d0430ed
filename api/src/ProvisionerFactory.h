#pragma once

// The factory token import makes its provisioners and token password helpers with: one per
// process, replaceable (tests put their own); the token library's by default.

#include "engine/manager/Provisioning.h"

#include <memory>

namespace ZEL::Tavolix::Api {

std::shared_ptr<IProvisionerFactory> provisionerFactory();
// Null restores the default factory.
void setProvisionerFactory(std::shared_ptr<IProvisionerFactory> factory);

}  // namespace ZEL::Tavolix::Api
